#include "workspace/workspace.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "storage/store.hpp"

#include <stdexcept>

namespace zel::workspace {

namespace api = zel::backend::api;

domain::Project RawProject::into_project() const {
    domain::Project p;
    p.id = id;
    p.client_id = client_id;
    p.title = title;
    p.context = context;
    p.start_date = start_date;
    p.end_date = end_date;
    p.done = done;
    p.role = role;
    for (const auto& m : members) {
        domain::Person person;
        person.id = m.user_id;
        person.side = domain::Side::Internal;
        if (m.name && !lib::blank(*m.name)) person.name = *m.name;
        else if (m.email) person.name = *m.email;
        person.email = m.email;
        person.image = m.image;
        person.role = m.role;
        person.active = m.active;
        p.people.push_back(std::move(person));
    }
    for (const auto& c : contacts) {
        domain::Person person;
        person.id = c.contact_id;
        person.side = domain::Side::Client;
        person.name = c.name;
        person.email = c.email;
        person.job_title = c.job_title;
        person.role = c.role;
        person.active = c.active;
        p.people.push_back(std::move(person));
    }
    return p;
}

std::vector<domain::Project> into_projects(const std::vector<RawProject>& raw) {
    std::vector<domain::Project> out;
    out.reserve(raw.size());
    for (const auto& r : raw) out.push_back(r.into_project());
    return out;
}

std::string WorkspaceError::message() const {
    switch (kind) {
    case WorkspaceErrorKind::Storage: return std::string(storage::text(storage));
    case WorkspaceErrorKind::Unauthorized: return "sessão expirada — entre de novo";
    case WorkspaceErrorKind::Fetch: return "não deu para buscar seus projetos";
    case WorkspaceErrorKind::Outdated: return "o servidor ainda não tem a rota de projetos";
    }
    return "não deu para buscar seus projetos";
}

std::string WorkspaceError::code() const {
    switch (kind) {
    case WorkspaceErrorKind::Storage: return std::string(storage::code(storage));
    case WorkspaceErrorKind::Unauthorized: return "unauthorized";
    case WorkspaceErrorKind::Fetch: return "fetch";
    case WorkspaceErrorKind::Outdated: return "outdated";
    }
    return "fetch";
}

void throw_exception_from_error(const WorkspaceError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

namespace {

WorkspaceError failure(const api::Problem& p) {
    using K = api::Problem::Kind;
    switch (p.kind) {
    case K::Unauthorized:
        if (p.no_token) log::warn("workspace", "sem token de identidade para buscar projetos", {{"error", p.detail}});
        return WorkspaceErrorKind::Unauthorized; // 4.
    case K::Unreachable: // 3.
        log::warn("workspace", "falha de rede ao buscar projetos", {{"error", p.detail}});
        return WorkspaceErrorKind::Fetch;
    case K::Outdated:
        log::warn("workspace", "o backend não tem a rota de projetos — versão antiga no ar");
        return WorkspaceErrorKind::Outdated;
    case K::Refused:
    case K::Unreadable:
        if (p.status == 404) { // any 404: the route is missing
            log::warn("workspace", "o backend não tem a rota de projetos — versão antiga no ar");
            return WorkspaceErrorKind::Outdated;
        }
        log::warn("workspace", "o backend recusou devolver os projetos", {{"status", p.status}});
        return WorkspaceErrorKind::Fetch;
    }
    return WorkspaceErrorKind::Fetch;
}

} // namespace

boost::asio::awaitable<boost::system::result<Synced, WorkspaceError>> sync(lib::AppHandle app) {
    // 1-2. Token and request.
    api::Route route;
    route.path = "/workspace";
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) co_return failure(api::classify(reply.error()));
    // 5. The reply.
    auto payload = json::from_text<Payload>(reply->body);
    if (!payload) {
        log::warn("workspace", "projetos vieram num formato inesperado", {{"error", payload.error().message}});
        co_return WorkspaceErrorKind::Fetch;
    }
    // 6-7.
    auto projects = into_projects(payload->projects);
    std::size_t people = 0;
    for (const auto& p : projects) people += p.people.size();
    // 8. The mirror, in one transaction.
    auto& store = app.state<storage::Store>();
    auto replaced = co_await lib::run_blocking([&] { return store.replace_workspace(payload->clients, projects); });
    if (!replaced) co_return WorkspaceError(replaced.error());
    // 9-10.
    log::info("workspace", "espelho do IAM atualizado",
              {{"clients", payload->clients.size()},
               {"projects", projects.size()},
               {"people", people},
               {"configured", payload->configured}});
    co_return Synced{static_cast<std::int64_t>(payload->clients.size()), static_cast<std::int64_t>(projects.size()),
                     payload->configured};
}

} // namespace zel::workspace
