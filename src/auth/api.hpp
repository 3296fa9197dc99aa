#pragma once
// The backend request convention, shared by every subsystem that talks to the backend.
//
//   using namespace zel::auth;
//   auto path = api::join_path({"meetings", meeting_id, "segments"});   // each part one segment
//   if (!path) return invalid(path.error().text);                       // "", "." or ".." refused
//   api::Route route{.method = "POST", .path = *path, .json_body = text};
//   auto r = co_await api::request(std::move(route));
//   if (!r) switch (r.error().kind) {
//       case api::Failure::NoToken:      … r.error().auth (an AuthError) → the feature's "unauthorized"
//       case api::Failure::Network:      … no reply at all → "falha de rede …", the feature's offline code
//       case api::Failure::Unauthorized: … 401 (the stored session is never touched)
//       case api::Failure::NotFound:     … 404: the feature decides whether that means "outdated"
//       case api::Failure::Refused:      … other status; r.error().server_code = the body's "error" (or "")
//       case api::Failure::BadBody:      … (request_json only) a 2xx whose body is not JSON
//   }
//   r->status, r->body: a 2xx reply. `request` never reads the body, so a 2xx with an empty
//   body is a success for routes whose reply the feature does not read.
//
// Inside a coroutine, build the Route as a named variable and move it in: GCC 12
// destroys braced temporaries inside a co_await expression twice.
//
// What every request gets:
//   - URL: backend base (config::app_config().backend_url) + "/api/v1" + path, then "?" and
//     the query pairs form-encoded (spaces as "+"), when there are any;
//   - the identity token from `auth::refresh_session` as "Authorization: Bearer …"; when it
//     cannot be had, nothing is sent (Failure::NoToken);
//   - "Accept: application/json"; a JSON body with "Content-Type: application/json";
//   - a connect time-out and an idle time-out (streams too), an optional total time-out;
//   - no retries.
// Streams: `api::stream` calls `on_chunk` with the body of a 2xx reply as it arrives
// (use backend::LineSplitter for line protocols); a non-2xx reply is read whole and judged
// as above. Handlers run on the HTTP client's thread.
#include "auth/error.hpp"
#include "backend/http.hpp"
#include "backend/url.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zel::auth::api {

enum class Failure { NoToken, Network, Unauthorized, NotFound, Refused, BadBody };

struct ApiError {
    Failure kind = Failure::Network;
    int status = 0;                 // the reply's status (0 when there was none)
    std::string server_code;        // the body's "error" string, when it had one
    std::optional<AuthError> auth;  // NoToken: why there was no identity token
    std::string detail;             // log text: the HTTP client's or the body reader's

    // A short Portuguese text for log lines.
    std::string text() const;
};

[[noreturn]] void throw_exception_from_error(const ApiError& e, const boost::source_location& loc);

template <class T>
using ApiResult = boost::system::result<T, ApiError>;

struct Route {
    std::string method = "GET";
    std::string path;                  // "/me", built with join_path when it holds ids
    backend::FormPairs query;          // form-encoded after "?"
    std::optional<std::string> json_body;
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds idle_timeout{30'000};
    std::chrono::milliseconds total_timeout{0}; // 0: none
    std::vector<backend::Header> headers;       // extra headers
    std::shared_ptr<backend::CancelToken> cancel;
};

// "/a/b%2Fc/d" from {"a", "b/c", "d"}: each part percent-encoded as one segment.
boost::system::result<std::string, backend::SegmentError> join_path(std::initializer_list<std::string_view> parts);

// The full address of a route: base + "/api/v1" + path [+ "?" + query].
std::string url(std::string_view path, const backend::FormPairs& query = {});

// Sends the request; a 2xx reply is answered with its body unread.
boost::asio::awaitable<ApiResult<backend::HttpResponse>> request(Route route);

// As `request`, then parses the 2xx body as JSON (Failure::BadBody when it is not).
boost::asio::awaitable<ApiResult<nlohmann::ordered_json>> request_json(Route route);

// A streamed reply: `on_chunk` gets the body of a 2xx reply piece by piece.
boost::asio::awaitable<ApiResult<backend::HttpResponse>> stream(Route route,
                                                                std::function<bool(std::string_view)> on_chunk);

// The error code of a backend error body {"error": "<code>"}, or empty.
std::string server_error_code(std::string_view body);

} // namespace zel::auth::api
