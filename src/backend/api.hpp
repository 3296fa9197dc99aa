#pragma once
#include "domain/result.hpp"
// The backend request convention, shared by every feature that talks to the backend.
//
//   auto path = api::join_path({"meetings", meeting_id, "segments"});   // each part one segment
//   if (!path) …                                                         // "", "." or ".." refused
//   api::Route route{.method = "POST", .path = *path, .json_body = text};
//   auto r = co_await api::request(app, std::move(route));
//   if (!r) {
//       auto problem = api::classify(r.error());   // the one classification of a failure
//       return MyError::from(problem);              // the feature's error wraps it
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
//   - the identity token from the application's `IdentityTokens` as "Authorization: Bearer …";
//     when it cannot be had, nothing is sent (Failure::NoToken);
//   - "Accept: application/json"; a JSON body with "Content-Type: application/json", or a
//     multipart form (`form`: parts in order, each with its file name and content type);
//   - a connect time-out, an idle time-out (streams too) and the limits of its route class
//     (backend/http.hpp): a total time and a reply size cap; `api::stream` is a Stream,
//     anything else an Api route unless the Route names another class;
//   - no retries.
// Streams: `api::stream` calls `on_chunk` with the body of a 2xx reply as it arrives
// (use backend::LineSplitter for line protocols); a non-2xx reply is read whole and judged
// as above. Handlers run on the HTTP client's thread. `api::open_stream` answers the 2xx
// reply as soon as its head has arrived, with a reader of its body (backend::BodyReader).
#include "backend/http.hpp"
#include "backend/url.hpp"
#include "lib/app_handle.hpp"
#include "lib/log.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel::backend {

// Why no identity token could be had: the sign-in's short code and its display text.
struct TokenProblem {
    TokenProblem() = default;
    TokenProblem(std::string c, std::string m) : code(std::move(c)), message(std::move(m)) {}
    std::string code;
    std::string message;
};

// The source of identity tokens for backend requests: the signed-in session, registered as a
// managed state object of the application by the sign-in feature.
class IdentityTokens {
public:
    virtual ~IdentityTokens() = default;
    virtual boost::asio::awaitable<zel::Result<std::string, TokenProblem>> identity_token(
        lib::AppHandle app) = 0;
};

} // namespace zel::backend

namespace zel::backend::api {

enum class Failure { NoToken, Network, Unauthorized, NotFound, Refused, BadBody };

// What a 404 means, stated once per class of route:
//  - `Collection`: a feature's bare route (a list, a create); a 404 means the backend lacks the
//    route (an older backend is running), whatever its body says;
//  - `Item`: a route that names something by id; a 404 means that thing does not exist: a
//    refusal, with the body's code;
//  - `Either` (the default): the backend lacks the route unless the body names an error code.
enum class RouteKind : std::uint8_t { Either, Collection, Item };

struct ApiError {
    Failure kind = Failure::Network;
    int status = 0;                   // the reply's status (0 when there was none)
    std::string server_code;          // the body's "error" string, when it had one
    std::string body;                 // a refused reply's body (its first 64 KiB), for routes
                                      // whose refusals carry more than a code
    std::optional<TokenProblem> auth; // NoToken: why there was no identity token
    std::string detail;               // log text: the HTTP client's or the body reader's
    RouteKind route_kind = RouteKind::Either; // what a 404 means on the route asked

    // A short Portuguese text for log lines.
    std::string text() const;
};

[[noreturn]] void throw_exception_from_error(const ApiError& e, const boost::source_location& loc);

template <class T>
using ApiResult = zel::Result<T, ApiError>;

// The one classification of a failed request, which every feature's error wraps.
struct Problem {
    enum class Kind {
        Unauthorized, // no identity token, or 401: the session is not accepted
        Unreachable,  // no reply at all (resolve, connect, TLS, time-out, …)
        Outdated,     // 404 without an error code: the backend lacks the route
        Refused,      // any other status: `server_code` holds the body's code ("" when none)
        Unreadable,   // a 2xx whose body is not what the route answers
    };
    Kind kind = Kind::Unreachable;
    int status = 0;
    std::string server_code;
    std::string detail;     // for log lines
    bool no_token = false;  // Unauthorized before anything was sent (no identity token)

    // A 4xx the server meant (not 401, 408 or 429): the request itself was refused.
    bool refused_by_server() const {
        return (kind == Kind::Refused || (kind == Kind::Outdated && status == 404)) && status >= 400 &&
               status <= 499 && status != 401 && status != 408 && status != 429;
    }
};

[[nodiscard]] Problem classify(const ApiError& error);
// A reply of `exchange` that is not a 2xx, classified as `request` would have.
[[nodiscard]] Problem classify(const backend::HttpResponse& reply, RouteKind route_kind);
// A 2xx reply whose body the feature could not read.
[[nodiscard]] Problem unreadable(std::string detail);

// A feature's answer to each kind of failed request, declared once beside its error type:
// the code the command answers and the line logged (none when `log` is empty).
//
//   constexpr api::ProblemCodes problem_codes{
//       .area = "grupos",
//       .no_token = {"unauthorized", "sem token de identidade para falar de grupos"},
//       .unauthorized = {"unauthorized"},
//       .unreachable = {"fetch", "falha de rede nos grupos"},
//       .outdated = {"outdated", "o backend não tem as rotas de grupo — versão antiga no ar"},
//       .unreadable = {"fetch", "grupos vieram num formato inesperado"},
//       .refused = {"fetch", "o backend recusou a chamada de grupos"},
//   };
//   return GruposError::from_code(api::answer(api::classify(reply.error()), problem_codes));
//
// The lines carry the fields of their kind: `error` (the detail) for no token, no reply and an
// unreadable body; `status` and `code` for a refusal; none for an outdated backend.
struct ProblemCode {
    std::string_view code;
    std::string_view log = {};
};
struct StatusCode {
    int status = 0;
    ProblemCode answer;
};
struct ProblemCodes {
    std::string_view area;
    ProblemCode no_token;     // Unauthorized before anything was sent
    ProblemCode unauthorized; // 401
    ProblemCode unreachable;
    ProblemCode outdated;
    ProblemCode unreadable;
    ProblemCode refused;       // a refusal without a code of its own (no code: the status) …
    bool server_codes = true;  // … or, when set, with one: that code
    std::span<const StatusCode> statuses = {}; // refusals whose status has an answer of its own
};

// The code of `problem` by the table, after logging its line. `extra` fields join the line.
[[nodiscard]] std::string answer(const Problem& problem, const ProblemCodes& codes,
                                 std::initializer_list<log::Field> extra = {});

struct Route {
    std::string method = "GET";
    std::string path;                  // "/me", built with join_path when it holds ids
    backend::FormPairs query;          // form-encoded after "?"
    std::optional<std::string> json_body;
    std::vector<backend::FormPart> form; // a multipart body instead (backend/http.hpp)
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds idle_timeout{30'000};
    std::optional<backend::RouteClass> route_class; // none: Stream for `stream`, else Api
    std::chrono::milliseconds total_timeout{0};     // 0: the class's limit; else the shorter
    std::vector<backend::Header> headers;       // extra headers
    std::shared_ptr<backend::CancelToken> cancel;
    RouteKind kind = RouteKind::Either; // what a 404 means here
};

// "/a/b%2Fc/d" from {"a", "b/c", "d"}: each part percent-encoded as one segment.
[[nodiscard]] zel::Result<std::string, backend::SegmentError> join_path(
    std::initializer_list<std::string_view> parts);

// The backend origin this build talks to.
[[nodiscard]] std::string base_url();

// The full address of a route: base + "/api/v1" + path [+ "?" + query].
[[nodiscard]] std::string url(std::string_view path, const backend::FormPairs& query = {});

// Sends the request; a 2xx reply is answered with its body unread.
[[nodiscard]] boost::asio::awaitable<ApiResult<backend::HttpResponse>> request(lib::AppHandle app, Route route);

// As `request`, then parses the 2xx body as JSON (Failure::BadBody when it is not).
[[nodiscard]] boost::asio::awaitable<ApiResult<nlohmann::ordered_json>> request_json(lib::AppHandle app, Route route);

// Sends the request and answers whatever status came back, body read whole: for routes whose
// refusals carry more than an error code. Only NoToken and Network are errors here.
[[nodiscard]] boost::asio::awaitable<ApiResult<backend::HttpResponse>> exchange(lib::AppHandle app, Route route);

// "404 Not Found": a status with its standard reason phrase, for log and error texts.
[[nodiscard]] std::string status_text(int status);

// A streamed reply: `on_chunk` gets the body of a 2xx reply piece by piece.
[[nodiscard]] boost::asio::awaitable<ApiResult<backend::HttpResponse>> stream(
    lib::AppHandle app, Route route, std::function<bool(std::string_view)> on_chunk);

// A streamed reply read at the reader's pace (backend::open_stream): a 2xx reply once its head
// has arrived, its body unread; any other status is read and judged as above.
[[nodiscard]] boost::asio::awaitable<ApiResult<backend::StreamedResponse>> open_stream(lib::AppHandle app,
                                                                                      Route route);

// The error code of a backend error body {"error": "<code>"}, or empty.
[[nodiscard]] std::string server_error_code(std::string_view body);

} // namespace zel::backend::api
