#pragma once
// Requests whose reply is read as a minutes record (include only in the module's sources:
// it pulls in the JSON layer).
//
//   ZEL_CO_TRY(auto list, co_await fetch<MinutesList>(app, "GET", path));
//   (void)co_await fetch<json::Value>(app, "DELETE", path);   // any JSON value, dropped
#include "minutes/minutes.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"

namespace zel::minutes {

// The JSON value of a reply as the record `T`; a value of another shape is `Fetch`.
template <class T>
MinutesResult<T> read_reply(const json::Value& value) {
    if constexpr (std::is_same_v<T, json::Value>) {
        return MinutesResult<T>(boost::system::in_place_value, json::without_repeats(value));
    } else {
        auto record = json::from_value<T>(value);
        if (!record) {
            log::info("ata", "resposta do servidor num formato inesperado", {{"error", record.error().message}});
            return MinutesError(MinutesError::Kind::Fetch);
        }
        return std::move(*record);
    }
}

template <class T>
MinutesResult<T> check_reply(const backend::HttpResponse& reply) {
    ZEL_TRY(auto value, check_reply(reply));
    return read_reply<T>(value);
}

template <class T>
boost::asio::awaitable<MinutesResult<T>> fetch(lib::AppHandle app, Request request) {
    ZEL_CO_TRY(auto value, co_await fetch_json(std::move(app), std::move(request)));
    co_return read_reply<T>(value);
}

// Without a body.
template <class T>
boost::asio::awaitable<MinutesResult<T>> fetch(lib::AppHandle app, std::string method, std::string path) {
    Request request{.method = std::move(method), .path = std::move(path)};
    co_return co_await fetch<T>(std::move(app), std::move(request));
}

} // namespace zel::minutes
