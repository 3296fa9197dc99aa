/*
 * Carries sync's HTTP traffic to the backend. backend_request fills a Route, runs the exchange and
 * hands back any reply whatever its status; read_route builds on it and turns a status that is not
 * ok into an error text. Callers that need to tell statuses apart use the former together with
 * is_refusal and answered.
 */
#include "sync/requests.hpp"

#include "backend/api.hpp"

namespace zel::sync {

namespace api = zel::backend::api;

Timeouts timeouts(const lib::AppHandle& app) {
    // A registered Timeouts replaces both defaults together.
    auto set = app.try_state<Timeouts>();
    return set ? *set : Timeouts{};
}

boost::asio::awaitable<TextResult<backend::HttpResponse>> backend_request(lib::AppHandle app, std::string method,
                                                                       std::string path,
                                                                       std::optional<std::string> body,
                                                                       backend::FormPairs query,
                                                                       std::chrono::milliseconds total) {
    api::Route route;
    route.method = std::move(method);
    route.path = std::move(path);
    route.query = std::move(query);
    route.json_body = std::move(body);
    const auto p = timeouts(app);
    route.connect_timeout = p.connection;
    route.idle_timeout = p.silence;
    // Passed on as it came, including the zero that stands for no total given.
    route.total_timeout = total;
    auto reply = co_await api::exchange(std::move(app), std::move(route));
    if (reply) co_return std::move(*reply);
    // Only a missing token or no reply at all fail here: every status is an answer.
    const auto problem = api::classify(reply.error());
    // The fallback text keeps a missing session from being reported as an empty error.
    if (problem.no_token) co_return problem.detail.empty() ? std::string("sem sessão neste app") : problem.detail;
    co_return problem.detail.empty() ? reply.error().text() : problem.detail;
}

boost::asio::awaitable<TextResult<std::string>> read_route(lib::AppHandle app, std::string path, backend::FormPairs query,
                                                    std::chrono::milliseconds total) {
    using R = TextResult<std::string>;
    auto reply = co_await backend_request(std::move(app), "GET", std::move(path), std::nullopt, std::move(query), total);
    // By hand: the value type converts from a text too, so the error is placed explicitly.
    if (!reply) co_return R(boost::system::in_place_error, reply.error());
    // The reply's body is dropped here; a caller that needs what a refusal says must use
    // backend_request.
    if (!reply->ok()) co_return R(boost::system::in_place_error, answered(reply->status));
    co_return R(boost::system::in_place_value, std::move(reply->body));
}

TextResult<std::string> route_path(std::initializer_list<std::string_view> parts) {
    auto path = api::join_path(parts);
    // By hand: a bad path part is told as its text, the requests' own error.
    if (!path) return TextResult<std::string>(boost::system::in_place_error, path.error().text);
    // Value and error are both std::string, so only the tag tells a path from a failure.
    return TextResult<std::string>(boost::system::in_place_value, std::move(*path));
}

std::string answered(int status) { return "o servidor respondeu " + api::status_text(status); }

bool is_refusal(int status) {
    // 401, 408 and 429 concern the session, timing or rate, and the same request may succeed
    // later. So 404 and 422 are refusals, while 429 and 500 are not.
    return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429;
}

} // namespace zel::sync
