#include "minutes/minutes.hpp"

#include "minutes/events.hpp"
#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"

#include <utility>

namespace zel::minutes {

namespace api = zel::backend::api;

Limits limits_of(const lib::AppHandle& app) {
    auto set = app.try_state<Limits>();
    return set ? *set : Limits{};
}

MinutesError::MinutesError(const backend::SegmentError& error) : MinutesError(server("invalid")) {
    log::info("ata", "id impróprio para o caminho", {{"error", error.text}});
}

namespace {

// How a request that brought no reply to judge reads as a minutes error.
constexpr std::pair<api::Problem::Kind, MinutesError::Kind> problem_codes[] = {
    {api::Problem::Kind::Unauthorized, MinutesError::Kind::Unauthorized}, // no identity token, for any reason
    {api::Problem::Kind::Unreachable, MinutesError::Kind::Fetch},         // not sent, no reply, time-out
    {api::Problem::Kind::Unreadable, MinutesError::Kind::Fetch},
    {api::Problem::Kind::Outdated, MinutesError::Kind::Fetch},
    {api::Problem::Kind::Refused, MinutesError::Kind::Fetch},
};

} // namespace

MinutesResult<json::Value> check_reply(const backend::HttpResponse& reply) {
    // 1. A success is one JSON value.
    if (reply.ok()) {
        auto doc = json::parse(reply.body);
        if (!doc) {
            log::info("ata", "resposta do servidor não é JSON", {{"status", reply.status}, {"error", doc.error().message}});
            return MinutesError(MinutesError::Kind::Fetch);
        }
        return MinutesResult<json::Value>(boost::system::in_place_value, std::move(*doc));
    }
    // 2. The session, whatever the body says.
    if (reply.status == 401) return MinutesError(MinutesError::Kind::Unauthorized);
    // 3-4. The refusal's code and message; a body that does not read names neither.
    auto read = json::from_text<Refusal>(reply.body);
    const Refusal problem = read ? std::move(*read) : Refusal{};
    const std::string code = problem.error ? *problem.error : std::to_string(reply.status);
    const std::string message = problem.message.value_or("");
    // 5.
    log::info("ata", "o servidor recusou: " + message, {{"status", reply.status}, {"codigo", code}});
    // 6.
    if (code == "versao_mudou") return MinutesError(MinutesError::Kind::VersionChanged);
    if (code == "outro_editando") return MinutesError::edited_by_other(message);
    if (!message.empty()) return MinutesError::server(code + ": " + message);
    return MinutesError::server(code);
}

namespace {

MinutesError judged(const api::ApiError& error) {
    const auto problem = api::classify(error);
    // A refusal that came with a reply (a refused stream) names its code as any other reply does.
    const bool refused = problem.kind == api::Problem::Kind::Refused || problem.kind == api::Problem::Kind::Outdated;
    if (refused && problem.status != 0) {
        backend::HttpResponse reply;
        reply.status = problem.status;
        reply.body = error.body;
        ZEL_CHECK(check_reply(reply));
    }
    for (const auto& [kind, minutes_kind] : problem_codes)
        if (kind == problem.kind) return minutes_kind;
    return MinutesError::Kind::Fetch;
}

} // namespace

MinutesError::MinutesError(const api::ApiError& error) : MinutesError(judged(error)) {}

boost::asio::awaitable<MinutesResult<json::Value>> fetch_json(lib::AppHandle app, Request request) {
    const auto limits = limits_of(app);
    api::Route route;
    route.method = std::move(request.method);
    route.path = std::move(request.path);
    route.json_body = std::move(request.json_body);
    route.form = std::move(request.form);
    route.connect_timeout = limits.connect;
    route.idle_timeout = limits.idle;
    // A form carries a file (up to the backend's 20 MB): a slow uplink needs the total time of
    // a transfer, not the minute of an API call.
    if (!route.form.empty()) route.route_class = backend::RouteClass::Transfer;
    ZEL_CO_TRY(auto reply, co_await api::exchange(app, std::move(route)));
    co_return check_reply(reply);
}

TemplateNotice plain_notice(std::string template_id, std::string state) {
    return TemplateNotice{std::move(template_id), std::move(state), std::nullopt, std::nullopt, std::nullopt};
}

TemplateNotice error_notice(std::string template_id, const MinutesError& error) {
    return TemplateNotice{std::move(template_id), error.conflict() ? "conflito" : "erro", std::nullopt, error.code(),
                          error.message()};
}

void send_notice(const lib::AppHandle& app, const TemplateNotice& notice) { lib::emit(app, template_notice, notice); }

} // namespace zel::minutes
