#include "boards/boards.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"

#include <array>
#include <stdexcept>

namespace zel::boards {

namespace api = zel::backend::api;
using boost::asio::awaitable;

void throw_exception_from_error(const BoardsError& e, const boost::source_location&) {
    throw std::runtime_error("pedido do board falhou: " + std::string(e.code()));
}

namespace {

bool contains_ignoring_case(std::string_view text, std::string_view lower_needle) {
    if (text.size() < lower_needle.size()) return false;
    for (std::size_t i = 0; i + lower_needle.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; same && k < lower_needle.size(); ++k) {
            char c = text[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == lower_needle[k];
        }
        if (same) return true;
    }
    return false;
}

// What a server that decodes or normalises paths could turn into a step out of "/boards":
// an encoded dot, a backslash (raw or encoded), a blank, a control character or DEL.
bool could_climb_when_normalised(std::string_view path) {
    for (unsigned char c : path)
        if (c < 0x21 || c == 0x7f || c == '\\') return true;
    return contains_ignoring_case(path, "%2e") || contains_ignoring_case(path, "%5c");
}

bool known_method(std::string_view method) {
    static constexpr std::array<std::string_view, 4> methods{"GET", "POST", "PATCH", "DELETE"};
    for (auto m : methods)
        if (m == method) return true;
    return false;
}

// The reply body as JSON; empty, unreadable or not JSON at all is null.
Json parsed_or_null(std::string_view body) {
    auto doc = json::parse(body);
    if (!doc) return Json(nullptr);
    return std::move(*doc);
}

awaitable<BoardsResult<Json>> send(lib::AppHandle app, std::string method, std::string path,
                                    std::optional<Json> body, bool keep_repeats);

} // namespace

bool valid_path(std::string_view path) {
    const bool shape = path == "/boards" ||
                       (path.size() >= 8 && (path.starts_with("/boards/") || path.starts_with("/boards?")));
    if (!shape) return false;
    if (path.find("..") != std::string_view::npos || path.find("://") != std::string_view::npos) return false;
    return !could_climb_when_normalised(path);
}

awaitable<BoardsResult<Json>> request(lib::AppHandle app, std::string method, std::string path,
                                     std::optional<Json> body) {
    return send(std::move(app), std::move(method), std::move(path), std::move(body), false);
}

awaitable<BoardsResult<Json>> request_with_retries(lib::AppHandle app, std::string method, std::string path,
                                                    std::optional<Json> body) {
    return send(std::move(app), std::move(method), std::move(path), std::move(body), true);
}

namespace {

awaitable<BoardsResult<Json>> send(lib::AppHandle app, std::string method, std::string path,
                                    std::optional<Json> body, bool keep_repeats) {
    // 1. Nothing else is a method here: no token, no log line, no request.
    if (!known_method(method)) co_return invalid_method();
    // 2-5. The backend's address, the identity token, a JSON body when one is given; the
    // request helper's JSON route class bounds the connection, silences and the whole exchange.
    api::Route route;
    route.method = std::move(method);
    route.path = path;
    if (body) route.json_body = json::write(*body);
    body.reset();
    // 6.
    auto reply = co_await api::exchange(std::move(app), std::move(route));
    if (!reply) {
        const auto problem = api::classify(reply.error());
        if (problem.no_token)
            log::debug("quadros", "sem token para falar com os boards", {{"error", problem.detail}});
        else
            log::debug("quadros", "o pedido do board não chegou ao servidor", {{"error", problem.detail}, {"path", path}});
        co_return sync_offline();
    }
    // 7.
    Json value = parsed_or_null(reply->body);
    // 8.
    if (reply->ok() && keep_repeats) co_return BoardsResult<Json>(boost::system::in_place_value, std::move(value));
    value = json::without_repeats(value);
    if (reply->ok()) co_return BoardsResult<Json>(boost::system::in_place_value, std::move(value));
    // 9.
    BoardsError refused = http_status(reply->status);
    if (const auto* code = json::find(value, "error"); code && code->is_string())
        refused = BoardsError::of(code->get<std::string>());
    log::info("quadros", "o servidor recusou o pedido do board",
              {{"status", reply->status}, {"path", path}, {"codigo", refused.code()}});
    co_return refused;
}

} // namespace

} // namespace zel::boards
