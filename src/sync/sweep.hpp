#pragma once
// The sweep of meetings deleted elsewhere: local copies of one room are merged, the server is
// asked about every room that local meetings are linked to (1,000 rooms a request), and the
// answers remove deleted meetings, apply the rooms' states and fetch newer enhanced notes.
#include "lib/app_handle.hpp"
#include "sync/requests.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>

namespace zel::sync {

inline constexpr std::size_t SALAS_POR_PEDIDO = 1'000;
inline constexpr std::size_t MELHORADAS_POR_VARREDURA = 30;

boost::asio::awaitable<Texto<void>> varrer_apagadas(lib::AppHandle app);

// Step 1 of the sweep: each group of local meetings linked to one room keeps its best copy.
boost::asio::awaitable<Texto<void>> juntar_repetidas(lib::AppHandle app);

} // namespace zel::sync
