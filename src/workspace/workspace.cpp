/*
 * Fetches the user's clients and projects from the backend and replaces the local copy of them in
 * the store. The reply is parsed in full and turned into domain projects before the store is
 * touched, so a failed request or an unreadable reply leaves the previous copy in place. Each
 * server project lists its people in two groups, which are merged into the one list that a domain
 * project has. Failures of the request, the parsing and the store end as one error type with a
 * message and a short code.
 */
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

namespace {

// The keys a server project has beyond those of `Project`.
struct Staff {
    // Both lists are read as defaulted, so a project without these keys has no members or contacts
    // instead of failing to parse.
    std::vector<RawMember> members;
    std::vector<RawContact> contacts;
};
constexpr auto describe(json::Tag<Staff>) {
    return json::record<Staff>("RawProject", json::defaulted("members", &Staff::members),
                               json::defaulted("contacts", &Staff::contacts));
}

} // namespace

// The same JSON value is read twice, once for the domain project and once for the two lists of
// people. The first reading that fails ends the parse with its error.
json::Result<RawProject> read_json(json::Tag<RawProject>, const json::Value& value) {
    ZEL_TRY(auto project, json::from_value<domain::Project>(value));
    ZEL_TRY(auto staff, json::from_value<Staff>(value));
    return RawProject{std::move(project), std::move(staff.members), std::move(staff.contacts)};
}

domain::Project RawProject::into_project() const {
    domain::Project p = project;
    // The list is rebuilt from members and contacts alone; people that came in with `project`
    // would otherwise stay in front of them.
    p.people.clear();
    for (const auto& m : members) {
        domain::Person person;
        person.id = m.user_id;
        person.side = domain::Side::Internal;
        // A name that is missing or blank falls back to the e-mail: with the name "  " the e-mail
        // is shown instead. With neither, the name keeps its default.
        if (m.name && !lib::blank(*m.name)) person.name = *m.name;
        else if (m.email) person.name = *m.email;
        person.email = m.email;
        person.image = m.image;
        person.role = m.role;
        person.active = m.active;
        p.people.push_back(std::move(person));
    }
    // Contacts follow the members, and nothing is merged: a person in both groups appears twice,
    // once on each side.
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

// The `storage` field is read for the `Storage` kind alone. The return after the switch covers a
// value outside the enumeration and gives the same text as `Fetch`.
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

// Boost.System's `result` finds this function by argument-dependent lookup when `value()` is
// called on an error, so it must stay in the namespace of `WorkspaceError`.
void throw_exception_from_error(const WorkspaceError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

namespace {

// `failure` compares the short codes in this table as text. Renaming "unauthorized" or "outdated"
// here alone would make those cases fall through to `Fetch`.
constexpr api::ProblemCodes problem_codes{
    .area = "workspace",
    .no_token = {"unauthorized", "sem token de identidade para buscar projetos"},
    .unauthorized = {"unauthorized"},
    .unreachable = {"fetch", "falha de rede ao buscar projetos"},
    .outdated = {"outdated", "o backend não tem a rota de projetos — versão antiga no ar"},
    .unreadable = {"fetch", "o backend recusou devolver os projetos"},
    .refused = {"fetch", "o backend recusou devolver os projetos"},
    .server_codes = false,
};

// Any code other than the two tested becomes `Fetch`, including one added to the table later.
WorkspaceError failure(const api::Problem& p) {
    auto code = api::answer(p, problem_codes);
    if (code == "unauthorized") return WorkspaceErrorKind::Unauthorized;
    if (code == "outdated") return WorkspaceErrorKind::Outdated;
    return WorkspaceErrorKind::Fetch;
}

} // namespace

// Lets `ZEL_CO_TRY` in `sync` return a backend error directly as a `WorkspaceError`.
WorkspaceError::WorkspaceError(const api::ApiError& e) : WorkspaceError(failure(api::classify(e))) {}

boost::asio::awaitable<zel::Result<Synced, WorkspaceError>> sync(lib::AppHandle app) {
    // 1-2. Token and request.
    api::Route route;
    route.path = "/workspace";
    route.kind = api::RouteKind::Collection;
    ZEL_CO_TRY(auto reply, co_await api::request(app, std::move(route)));
    // 5. The reply.
    auto payload = json::from_text<Payload>(reply.body);
    // The parser's detail goes to the log, while the caller gets the general `Fetch`.
    if (!payload) {
        log::warn("workspace", "projetos vieram num formato inesperado", {{"error", payload.error().message}});
        co_return WorkspaceErrorKind::Fetch;
    }
    // 6-7.
    auto projects = into_projects(payload->projects);
    // Counted for the log; `Synced` does not carry it.
    std::size_t people = 0;
    for (const auto& p : projects) people += p.people.size();
    // 8. The mirror, in one transaction.
    auto& store = app.state<storage::Store>();
    // The lambda borrows the payload and the projects, which live in this coroutine's frame until
    // the await ends. A store failure returns here, so the success line below is logged only after
    // the replacement worked.
    ZEL_CO_CHECK(co_await lib::run_blocking([&] { return store.replace_workspace(payload->clients, projects); }));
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
