#pragma once
// Boards on the backend: the one authenticated request of the boards and plug-in features,
// and the rule for the paths that the interface sends through `board_api`.
//
//   ZEL_CO_TRY(auto reply, co_await boards::request(app, "POST", path, body)); // the reply's JSON;
//                                                                              // a failure's code, unchanged
//
// `request` sends the method to the backend base URL + "/api/v1" + path (appended verbatim: a
// caller builds its ids into the path as single percent-encoded segments) with the identity
// token, and answers the parsed reply body of a 2xx status (JSON null when the body is empty
// or not JSON). Only `board_api` applies `valid_path`; other callers build their paths
// themselves.
#include "lib/app_handle.hpp"
#include "boards/error.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zel::boards {

using Json = nlohmann::ordered_json;

// Whether a path from the interface may be sent: "/boards" itself or a path below it (with
// or without a query), in ASCII, with no "..", no "://", no backslash and no control
// character, blank or DEL anywhere; every "%" the start of an escape of two hex digits, and
// escapes that decode only to characters that stay harmless when a server decodes the path
// again or normalises it (no dot, backslash, percent sign or control character, no malformed or
// overlong UTF-8, no look-alike of punctuation such as a fullwidth dot).
bool valid_path(std::string_view path);

// Method "GET", "POST", "PATCH" or "DELETE", byte for byte (else "metodo_invalido", with no
// token asked for); `body` absent sends no body. Failures: "sync_offline" without a token or
// a reply; for a status outside 2xx, the body's top-level `error` text when it has one (even
// empty), else "http_" + status.
boost::asio::awaitable<BoardsResult<Json>> request(lib::AppHandle app, std::string method, std::string path,
                                                  std::optional<Json> body);

// As `request`, but a 2xx reply's JSON keeps repeated keys (in document order), for a reader
// that refuses a member given twice.
boost::asio::awaitable<BoardsResult<Json>> request_with_retries(lib::AppHandle app, std::string method,
                                                                 std::string path, std::optional<Json> body);

} // namespace zel::boards
