#pragma once
// The sweep of meetings deleted elsewhere: local copies of one room are merged, the server is
// asked about every room that local meetings are linked to (1,000 rooms a request), and the
// answers remove deleted meetings, apply the rooms' states and fetch newer enhanced notes.
#include "lib/app_handle.hpp"
#include "sync/requests.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>

namespace zel::sync {

inline constexpr std::size_t ROOMS_PER_REQUEST = 1'000;
inline constexpr std::size_t ENHANCED_PER_SWEEP = 30;

boost::asio::awaitable<TextResult<void>> sweep_deleted(lib::AppHandle app);

// Step 1 of the sweep: each group of local meetings linked to one room keeps its best copy.
boost::asio::awaitable<TextResult<void>> merge_duplicates(lib::AppHandle app);

} // namespace zel::sync
