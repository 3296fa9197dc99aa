/*
 * Carries feature requests to the backend and turns their failures into one shared vocabulary. A
 * Route gains its token, address and headers in one preparing step, then goes out either through a
 * common sender or, for reader-paced bodies, through the client's open stream. Whatever fails
 * becomes an ApiError, which is classified into a Problem, which in turn is looked up in a
 * feature's table to log a line and yield a code. No state is kept here between calls; the token
 * source is fetched from the application for each request.
 */
#include "backend/api.hpp"

#include "config/app_config.hpp"
#include "domain/json/strict.hpp"

#include <boost/beast/http/status.hpp>

#include <stdexcept>

namespace zel::backend::api {

namespace asio = boost::asio;

std::string ApiError::text() const {
    switch (kind) {
    case Failure::NoToken: return "sem token de identidade: " + (auth ? auth->message : std::string());
    case Failure::Network: return "falha de rede: " + detail;
    case Failure::Unauthorized: return "o backend recusou o token (HTTP 401)";
    case Failure::NotFound: return "rota não encontrada no backend (HTTP 404)";
    case Failure::Refused:
        return "o backend recusou (HTTP " + std::to_string(status) + (server_code.empty() ? "" : ", " + server_code) + ")";
    case Failure::BadBody: return "resposta ilegível do backend: " + detail;
    }
    // Reached only if kind holds a value outside the enumeration, since each case above returns.
    return "falha na requisição ao backend";
}

// Boost.System's result finds this function by argument-dependent lookup when value() is called on
// an error, so it must stay in ApiError's namespace.
void throw_exception_from_error(const ApiError& e, const boost::source_location&) {
    throw std::runtime_error(e.text());
}

Problem classify(const ApiError& error) {
    Problem p;
    p.status = error.status;
    p.server_code = error.server_code;
    switch (error.kind) {
    case Failure::NoToken:
        p.kind = Problem::Kind::Unauthorized;
        p.no_token = true;
        p.detail = error.auth ? error.auth->message : std::string();
        break;
    case Failure::Unauthorized:
        p.kind = Problem::Kind::Unauthorized;
        p.detail = error.text();
        break;
    case Failure::Network:
        p.kind = Problem::Kind::Unreachable;
        p.detail = error.detail;
        break;
    case Failure::NotFound:
        // Only a 404 depends on the route. With an error code in the body, Collection still gives
        // Outdated while Item and Either give Refused; with no code, Either gives Outdated too.
        switch (error.route_kind) {
        case RouteKind::Collection: p.kind = Problem::Kind::Outdated; break;
        case RouteKind::Item: p.kind = Problem::Kind::Refused; break;
        case RouteKind::Either:
            p.kind = error.server_code.empty() ? Problem::Kind::Outdated : Problem::Kind::Refused;
            break;
        }
        p.detail = error.text();
        break;
    case Failure::Refused:
        p.kind = Problem::Kind::Refused;
        p.detail = error.text();
        break;
    case Failure::BadBody:
        p.kind = Problem::Kind::Unreadable;
        p.detail = error.detail;
        break;
    }
    return p;
}

// Rebuilds just the ApiError fields that the other overload reads, so both paths share one set of
// rules. The reply must not be a 2xx: a 200 would come out as Refused.
Problem classify(const backend::HttpResponse& reply, RouteKind route_kind) {
    ApiError e;
    e.status = reply.status;
    e.route_kind = route_kind;
    if (reply.status == 401) {
        e.kind = Failure::Unauthorized;
    } else {
        e.kind = reply.status == 404 ? Failure::NotFound : Failure::Refused;
        e.server_code = server_error_code(reply.body);
    }
    return classify(e);
}

std::string answer(const Problem& p, const ProblemCodes& codes, std::initializer_list<log::Field> extra) {
    using K = Problem::Kind;
    // Puts the fields of the failure's kind first and the caller's extras after them. They are
    // copied into a vector because an initializer_list does not own its elements beyond the call.
    auto with = [&](std::initializer_list<log::Field> own) {
        std::vector<log::Field> fields(own);
        fields.insert(fields.end(), extra.begin(), extra.end());
        return fields;
    };
    // An empty log text silences the line but the code is still returned.
    auto logged = [&](const ProblemCode& row, const std::vector<log::Field>& fields) {
        if (!row.log.empty()) log::write(log::Level::warn, codes.area, row.log, fields);
        return std::string(row.code);
    };
    switch (p.kind) {
    case K::Unauthorized:
        if (p.no_token) return logged(codes.no_token, with({{"error", p.detail}}));
        return logged(codes.unauthorized, with({}));
    case K::Unreachable: return logged(codes.unreachable, with({{"error", p.detail}}));
    case K::Outdated: return logged(codes.outdated, with({}));
    case K::Unreadable: return logged(codes.unreadable, with({{"error", p.detail}}));
    case K::Refused: break;
    }
    // Only refusals get here. A row for the exact status comes first, ahead of the code the server
    // sent, and the first matching row wins.
    for (const auto& s : codes.statuses)
        if (s.status == p.status) return logged(s.answer, with({{"status", p.status}}));
    // With no row for the status, the server's code is used if the table allows it, then the
    // table's own refusal code, then the status as text. A 409 carrying "duplicate" answers
    // "duplicate" when server_codes is set; without a code and with an empty refused.code it
    // answers "409".
    std::string code = codes.server_codes && !p.server_code.empty() ? p.server_code
                       : codes.refused.code.empty()                 ? std::to_string(p.status)
                                                                    : std::string(codes.refused.code);
    if (!codes.refused.log.empty())
        log::write(log::Level::warn, codes.area, codes.refused.log, with({{"status", p.status}, {"code", code}}));
    return code;
}

Problem unreadable(std::string detail) {
    Problem p;
    p.kind = Problem::Kind::Unreadable;
    // A fixed 200 stands for "a successful reply arrived", as the caller passes no status.
    p.status = 200;
    p.detail = std::move(detail);
    return p;
}

zel::Result<std::string, backend::SegmentError> join_path(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto part : parts) {
        // The first part that cannot be a segment ends the function with its SegmentError, so a
        // partly built path is never returned.
        ZEL_TRY(auto segment, backend::path_segment(part));
        out += '/';
        out += segment;
    }
    return {boost::system::in_place_value, std::move(out)};
}

std::string base_url() { return config::app_config().backend_url; }

std::string url(std::string_view path, const backend::FormPairs& query) {
    // The path is appended as it stands, so it must bring its leading slash: "/me" gives base +
    // "/api/v1/me".
    std::string out = base_url() + "/api/v1" + std::string(path);
    if (!query.empty()) out += "?" + backend::form_encode(query);
    return out;
}

std::string server_error_code(std::string_view body) {
    auto doc = json::parse(body);
    // A body that is not JSON, is not an object or has no string under "error" yields an empty
    // code rather than a failure. That emptiness matters: for an Either route it turns a 404 into
    // Outdated.
    if (!doc || !doc->is_object()) return {};
    const auto* code = json::find(*doc, "error");
    if (!code || !code->is_string()) return {};
    return code->get<std::string>();
}

namespace {

// The request with its identity token and headers; NoToken when there is no token.
asio::awaitable<ApiResult<backend::HttpRequest>> prepared(lib::AppHandle app, Route route, bool streamed) {
    // The identity token first: without it nothing is sent.
    auto source = app.try_state<IdentityTokens>();
    // No token source registered with the application is reported as a missing token, so callers
    // handle it like a signed-out session.
    if (!source) {
        ApiError e;
        e.kind = Failure::NoToken;
        e.auth = TokenProblem{"unauthorized", "sem sessão neste app"};
        co_return e;
    }
    auto token = co_await source->identity_token(app);
    if (!token) {
        ApiError e;
        e.kind = Failure::NoToken;
        e.auth = token.error();
        co_return e;
    }
    backend::HttpRequest req;
    req.method = route.method;
    req.url = url(route.path, route.query);
    req.headers.push_back({"Authorization", "Bearer " + *token});
    req.headers.push_back({"Accept", streamed ? "*/*" : "application/json"});
    // A JSON body takes precedence: if the route also holds form parts, they are not sent.
    if (route.json_body) {
        req.headers.push_back({"Content-Type", "application/json"});
        req.body = std::move(route.json_body);
    } else {
        req.form = std::move(route.form);
    }
    // Extra headers are appended, not substituted, so naming "Accept" here adds a second one after
    // the default.
    for (auto& h : route.headers) req.headers.push_back(std::move(h));
    req.connect_timeout = route.connect_timeout;
    req.idle_timeout = route.idle_timeout;
    // A class named by the route wins over the one implied by streaming.
    req.route_class = route.route_class.value_or(streamed ? backend::RouteClass::Stream : backend::RouteClass::Api);
    req.total_timeout = route.total_timeout;
    req.cancel = route.cancel;
    co_return req;
}

ApiError network_failure(const backend::HttpError& error) {
    ApiError e;
    e.kind = Failure::Network;
    e.detail = error.text();
    return e;
}

// The judgement of a reply that is not 2xx, from its status and (the start of) its body.
ApiError refusal(int status, std::string body, RouteKind route_kind) {
    ApiError e;
    e.status = status;
    e.route_kind = route_kind;
    if (status == 401) {
        e.kind = Failure::Unauthorized;
    } else {
        e.kind = status == 404 ? Failure::NotFound : Failure::Refused;
        // The code is read from the body as received, before the cut below, because JSON cut short
        // would no longer parse.
        e.server_code = server_error_code(body);
    }
    constexpr std::size_t kept_body = 64 * 1024;
    if (body.size() > kept_body) body.resize(kept_body);
    e.body = std::move(body);
    return e;
}

// Token, headers and the request itself; `on_chunk` set for streams.
asio::awaitable<ApiResult<backend::HttpResponse>> send(lib::AppHandle app, Route route,
                                                        std::function<bool(std::string_view)> on_chunk,
                                                        bool any_status = false) {
    // The presence of a handler alone selects streaming, and with it the Accept header and the
    // default route class.
    const bool streamed = static_cast<bool>(on_chunk);
    // Saved now because the route is moved away on the next line, while the refusal at the end
    // still needs its kind.
    const auto route_kind = route.kind;
    ZEL_CO_TRY(auto req, co_await prepared(std::move(app), std::move(route), streamed));

    backend::HttpResult reply = backend::HttpError{};
    if (streamed) {
        // A non-2xx reply is collected whole so its error code can be read.
        auto ok = std::make_shared<bool>(false);
        // Shared ownership, since the handlers are moved into the client while this coroutine
        // still needs the collected text after the stream ends.
        auto error_body = std::make_shared<std::string>();
        backend::StreamHandlers handlers;
        handlers.on_head = [ok](const backend::HttpResponse& head) {
            *ok = head.ok();
            return true;
        };
        handlers.on_chunk = [ok, error_body, on_chunk](std::string_view chunk) {
            if (*ok) return on_chunk(chunk);
            // The size is tested before appending, so the last chunk may carry the text past 64
            // KiB; refusal() trims the excess.
            if (error_body->size() < 64 * 1024) error_body->append(chunk);
            return true;
        };
        reply = co_await backend::stream(std::move(req), std::move(handlers));
        // Puts the collected text where a plain reply has its body, so the lines below judge both
        // kinds alike.
        if (reply && !reply->ok()) reply->body = std::move(*error_body);
    } else {
        reply = co_await backend::send(std::move(req));
    }
    // By hand: the HTTP client's failure is one case of ApiError, which stays an aggregate.
    if (!reply) co_return network_failure(reply.error());
    // With any_status a 404 or 500 counts as a value, and the caller has to look at the status
    // itself.
    if (reply->ok() || any_status) co_return std::move(*reply);
    co_return refusal(reply->status, std::move(reply->body), route_kind);
}

} // namespace

asio::awaitable<ApiResult<backend::HttpResponse>> request(lib::AppHandle app, Route route) {
    co_return co_await send(std::move(app), std::move(route), nullptr);
}

asio::awaitable<ApiResult<backend::HttpResponse>> exchange(lib::AppHandle app, Route route) {
    co_return co_await send(std::move(app), std::move(route), nullptr, true);
}

std::string status_text(int status) {
    auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    return std::to_string(status) + " " + std::string(reason);
}

asio::awaitable<ApiResult<nlohmann::ordered_json>> request_json(lib::AppHandle app, Route route) {
    ZEL_CO_TRY(auto reply, co_await send(std::move(app), std::move(route), nullptr));
    auto doc = json::parse(reply.body);
    if (!doc) {
        ApiError e;
        e.kind = Failure::BadBody;
        e.status = reply.status;
        e.detail = "corpo inválido: " + doc.error().message;
        co_return e;
    }
    // The value side is named outright because a JSON object can be built from many types, which
    // could make a plain conversion ambiguous.
    co_return ApiResult<nlohmann::ordered_json>(boost::system::in_place_value, json::without_repeats(*doc));
}

asio::awaitable<ApiResult<backend::HttpResponse>> stream(lib::AppHandle app, Route route,
                                                          std::function<bool(std::string_view)> on_chunk) {
    // An empty handler would make send() take the unstreamed path, so a handler that discards its
    // input stands in for it.
    if (!on_chunk) on_chunk = [](std::string_view) { return true; };
    co_return co_await send(std::move(app), std::move(route), std::move(on_chunk));
}

asio::awaitable<ApiResult<backend::StreamedResponse>> open_stream(lib::AppHandle app, Route route) {
    // Copied before the route is moved, for the refusal at the end.
    const auto route_kind = route.kind;
    ZEL_CO_TRY(auto req, co_await prepared(std::move(app), std::move(route), true));
    auto opened = co_await backend::open_stream(std::move(req));
    // By hand: the HTTP client's failure is one case of ApiError, which stays an aggregate.
    if (!opened) co_return network_failure(opened.error());
    // The body goes to the caller unread, along with the head.
    if (opened->head.ok()) co_return std::move(*opened);
    // A refusal is read whole (its first 64 KiB kept) and judged like any reply.
    std::string body;
    constexpr std::size_t kept_body = 64 * 1024;
    while (body.size() < kept_body) {
        auto piece = co_await opened->body.next();
        // A read error and the end of the body both stop the loop; what has arrived by then is
        // still judged, so a broken error body costs at most its code.
        if (!piece || !*piece) break;
        body += **piece;
    }
    co_return refusal(opened->head.status, std::move(body), route_kind);
}

} // namespace zel::backend::api
