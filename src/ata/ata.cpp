#include "ata/ata.hpp"

#include "ata/events.hpp"
#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"

#include <utility>

namespace zel::ata {

namespace api = zel::backend::api;

Limits limits_of(const lib::AppHandle& app) {
    auto set = app.try_state<Limits>();
    return set ? *set : Limits{};
}

AtaResult<std::string> caminho(std::initializer_list<std::string_view> parts) {
    auto path = api::join_path(parts);
    if (!path) {
        log::info("ata", "id impróprio para o caminho", {{"error", path.error().text}});
        return AtaError::server("invalid");
    }
    return std::move(*path);
}

namespace {

// How a request that brought no reply to judge reads as a minutes error.
constexpr std::pair<api::Problem::Kind, AtaError::Kind> problem_codes[] = {
    {api::Problem::Kind::Unauthorized, AtaError::Kind::Unauthorized}, // no identity token, for any reason
    {api::Problem::Kind::Unreachable, AtaError::Kind::Fetch},         // not sent, no reply, time-out
    {api::Problem::Kind::Unreadable, AtaError::Kind::Fetch},
    {api::Problem::Kind::Outdated, AtaError::Kind::Fetch},
    {api::Problem::Kind::Refused, AtaError::Kind::Fetch},
};

} // namespace

AtaResult<json::Value> conferir(const backend::HttpResponse& reply) {
    // 1. A success is one JSON value.
    if (reply.ok()) {
        auto doc = json::parse(reply.body);
        if (!doc) {
            log::info("ata", "resposta do servidor não é JSON", {{"status", reply.status}, {"error", doc.error().message}});
            return AtaError(AtaError::Kind::Fetch);
        }
        return AtaResult<json::Value>(boost::system::in_place_value, std::move(*doc));
    }
    // 2. The session, whatever the body says.
    if (reply.status == 401) return AtaError(AtaError::Kind::Unauthorized);
    // 3-4. The refusal's code and message; a body that does not read names neither.
    auto read = json::from_text<Problema>(reply.body);
    const Problema problem = read ? std::move(*read) : Problema{};
    const std::string code = problem.error ? *problem.error : std::to_string(reply.status);
    const std::string message = problem.message.value_or("");
    // 5.
    log::info("ata", "o servidor recusou: " + message, {{"status", reply.status}, {"codigo", code}});
    // 6.
    if (code == "versao_mudou") return AtaError(AtaError::Kind::VersaoMudou);
    if (code == "outro_editando") return AtaError::outro_editando(message);
    if (!message.empty()) return AtaError::server(code + ": " + message);
    return AtaError::server(code);
}

AtaError falha(const api::ApiError& error) {
    const auto problem = api::classify(error);
    // A refusal that came with a reply (a refused stream) names its code as any other reply does.
    const bool refused = problem.kind == api::Problem::Kind::Refused || problem.kind == api::Problem::Kind::Outdated;
    if (refused && problem.status != 0) {
        backend::HttpResponse reply;
        reply.status = problem.status;
        reply.body = error.body;
        ZEL_CHECK(conferir(reply));
    }
    for (const auto& [kind, ata_kind] : problem_codes)
        if (kind == problem.kind) return ata_kind;
    return AtaError::Kind::Fetch;
}

boost::asio::awaitable<AtaResult<json::Value>> pedir_json(lib::AppHandle app, Pedido pedido) {
    const auto limits = limits_of(app);
    api::Route route;
    route.method = std::move(pedido.method);
    route.path = std::move(pedido.path);
    route.json_body = std::move(pedido.json_body);
    route.form = std::move(pedido.form);
    route.connect_timeout = limits.connect;
    route.idle_timeout = limits.idle;
    // A form carries a file (up to the backend's 20 MB): a slow uplink needs the total time of
    // a transfer, not the minute of an API call.
    if (!route.form.empty()) route.route_class = backend::RouteClass::Transfer;
    auto reply = co_await api::exchange(app, std::move(route));
    if (!reply) co_return falha(reply.error());
    co_return conferir(*reply);
}

AvisoDoModelo simples(std::string template_id, std::string estado) {
    return AvisoDoModelo{std::move(template_id), std::move(estado), std::nullopt, std::nullopt, std::nullopt};
}

AvisoDoModelo erro_de(std::string template_id, const AtaError& error) {
    return AvisoDoModelo{std::move(template_id), error.conflict() ? "conflito" : "erro", std::nullopt, error.code(),
                         error.message()};
}

void avisar(const lib::AppHandle& app, const AvisoDoModelo& aviso) { lib::emit(app, ata_template, aviso); }

} // namespace zel::ata
