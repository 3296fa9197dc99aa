#pragma once
// The backend requests of the sync module: the identity token, the request with the usual
// connect and idle time-outs, and every status answered as a reply, since several routes
// say more in their refusals than an error code.
//
//   // failed: the token's or the client's text
//   ZEL_CO_TRY(auto reply, co_await sync::backend_request(app, "GET", path));
//   if (!reply.ok()) co_return sync::respondeu(reply.status);
#include "backend/http.hpp"
#include "backend/url.hpp"
#include "domain/result.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zel::sync {

// The connect and idle time-outs of every request of sync and backups, object storage
// included: a half-open connection ends in an error, never a hang. The defaults stand unless
// a `Timeouts` is registered (tests shorten them).
struct Timeouts {
    std::chrono::milliseconds connection{10'000};
    std::chrono::milliseconds silence{30'000};
};
Timeouts timeouts(const lib::AppHandle& app);

// A failure told as text: it only travels into log lines and error results.
template <class T>
using TextResult = zel::Result<T, std::string>;

// An authenticated request; fails with the token error's text or the HTTP client's text.
// `total`, when given, bounds the whole exchange (a request polled on a schedule ends before
// the next one is asked).
boost::asio::awaitable<TextResult<backend::HttpResponse>> backend_request(lib::AppHandle app, std::string method,
                                                                       std::string path,
                                                                       std::optional<std::string> body = std::nullopt,
                                                                       backend::FormPairs query = {},
                                                                       std::chrono::milliseconds total = {});

// GET of a route: the body of a 2xx reply; otherwise the failure's text ("o servidor
// respondeu …" for another status).
boost::asio::awaitable<TextResult<std::string>> read_route(lib::AppHandle app, std::string path,
                                                    backend::FormPairs query = {},
                                                    std::chrono::milliseconds total = {});

// The path of a route, each part one percent-encoded segment; the reason when a part
// cannot be one ("", ".", "..").
TextResult<std::string> route_path(std::initializer_list<std::string_view> parts);

// "o servidor respondeu 404 Not Found".
std::string answered(int status);

// A 4xx the server meant as a refusal of the request (not 401, 408 or 429).
bool is_refusal(int status);

} // namespace zel::sync
