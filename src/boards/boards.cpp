#include "boards/boards.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/utf8.hpp"

#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <array>
#include <stdexcept>

namespace zel::boards {

namespace api = zel::backend::api;
using boost::asio::awaitable;

void throw_exception_from_error(const BoardsError& e, const boost::source_location&) {
    throw std::runtime_error("pedido do board falhou: " + std::string(e.code()));
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A non-ASCII character whose compatibility form (NFKC) holds ASCII punctuation: a fullwidth or
// small dot, slash or backslash, a leader, a numbered stop, … A server that normalises what it
// decoded would read the punctuation.
bool stands_for_punctuation(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
    if (U_FAILURE(status)) return true;
    std::array<UChar, 2> source{};
    int32_t length = 0;
    U16_APPEND_UNSAFE(source.data(), length, static_cast<UChar32>(c));
    std::array<UChar, 32> form{};
    const int32_t n = unorm2_normalize(nfkc, source.data(), length, form.data(), static_cast<int32_t>(form.size()), &status);
    if (U_FAILURE(status)) return true;
    for (int32_t k = 0; k < n; ++k) {
        const UChar u = form[static_cast<std::size_t>(k)];
        const bool alphanumeric = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (u < 0x80 && !alphanumeric) return true;
    }
    return false;
}

// Bytes that percent escapes in a row decode to: well-formed UTF-8 whose characters a server
// may see decoded. Not a control character, DEL, a dot, a backslash or a percent sign (a second
// decoding would read a new escape), and no non-ASCII character that stands for punctuation. A
// space is fine: a search typed with one.
bool plain_when_decoded(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        bool valid = true;
        const char32_t c = lib::utf8::next_char(bytes, i, &valid);
        if (!valid) return false; // overlong forms, surrogates, stray continuation bytes
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f || c == '.' || c == '\\' || c == '%') return false;
        } else if (stands_for_punctuation(c)) {
            return false;
        }
    }
    return true;
}

// What a server that decodes (once or again) or normalises paths could turn into a step out of
// "/boards": a blank, a control character, DEL, a backslash or a byte outside ASCII as
// written; a "%" that is not followed by two hex digits ("%u002e"); an escape that decodes to
// anything `plain_when_decoded` refuses ("%2e", "%5c", "%25", "%00", "%c0%ae", "%ef%bc%8e").
bool could_climb_when_normalised(std::string_view path) {
    std::string escaped; // the bytes of the current run of escapes
    for (std::size_t i = 0; i <= path.size(); ++i) {
        const bool escape = i < path.size() && path[i] == '%';
        if (!escape && !escaped.empty()) {
            if (!plain_when_decoded(escaped)) return true;
            escaped.clear();
        }
        if (i == path.size()) break;
        const auto c = static_cast<unsigned char>(path[i]);
        if (escape) {
            const int high = i + 2 < path.size() ? hex_digit(path[i + 1]) : -1;
            const int low = i + 2 < path.size() ? hex_digit(path[i + 2]) : -1;
            if (high < 0 || low < 0) return true;
            escaped += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c < 0x21 || c >= 0x7f || c == '\\') {
            return true;
        }
    }
    return false;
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
