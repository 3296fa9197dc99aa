#pragma once
// Requests whose reply is read as a minutes record (include only in the module's sources:
// it pulls in the JSON layer).
//
//   ZEL_CO_TRY(auto list, co_await pedir<ListaDeAtas>(app, "GET", path));
//   (void)co_await pedir<json::Value>(app, "DELETE", path);   // any JSON value, dropped
#include "ata/ata.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"

namespace zel::ata {

// The JSON value of a reply as the record `T`; a value of another shape is `Fetch`.
template <class T>
AtaResult<T> ler(const json::Value& value) {
    if constexpr (std::is_same_v<T, json::Value>) {
        return AtaResult<T>(boost::system::in_place_value, json::without_repeats(value));
    } else {
        auto record = json::from_value<T>(value);
        if (!record) {
            log::info("ata", "resposta do servidor num formato inesperado", {{"error", record.error().message}});
            return AtaError(AtaError::Kind::Fetch);
        }
        return std::move(*record);
    }
}

template <class T>
AtaResult<T> conferir(const backend::HttpResponse& reply) {
    ZEL_TRY(auto value, conferir(reply));
    return ler<T>(value);
}

template <class T>
boost::asio::awaitable<AtaResult<T>> pedir(lib::AppHandle app, Pedido pedido) {
    ZEL_CO_TRY(auto value, co_await pedir_json(std::move(app), std::move(pedido)));
    co_return ler<T>(value);
}

// Without a body.
template <class T>
boost::asio::awaitable<AtaResult<T>> pedir(lib::AppHandle app, std::string method, std::string path) {
    Pedido pedido{.method = std::move(method), .path = std::move(path)};
    co_return co_await pedir<T>(std::move(app), std::move(pedido));
}

} // namespace zel::ata
