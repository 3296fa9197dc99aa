/*
 * Talks to the backend's meeting-type routes and keeps the local mirror equal to the last list
 * received. Requests go through `fetch`, which builds the path, sends it and parses the reply;
 * `sync` uses it to read the tree and replace the mirror, and `remove` checks local use, deletes
 * on the backend and ends in `sync`. Failures from the path, the request layer and the store all
 * become a `TypesError`, whose `code` is the text the interface receives. The mirror is written
 * only after a complete, well-formed list has arrived, so a failed request leaves it as it was.
 */
#include "meeting_types/meeting_types.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

#include <stdexcept>

namespace zel::meeting_types {

namespace api = zel::backend::api;
using lib::Json;

// A `Server` error answers its own stored text and a `Storage` error the store's code; the other
// kinds have fixed words. The return after the switch covers a value outside the enum.
std::string TypesError::code() const {
    switch (kind_) {
    case Kind::Unauthorized: return "unauthorized";
    case Kind::Fetch: return "fetch";
    case Kind::Outdated: return "outdated";
    case Kind::Server: return code_;
    case Kind::Storage: return std::string(storage::code(storage_));
    }
    return "fetch";
}

// Boost.System's result finds this by argument-dependent lookup when `value()` is called on a
// failed result.
void throw_exception_from_error(const TypesError& e, const boost::source_location&) {
    throw std::runtime_error(e.code());
}

namespace {

// The tag states that this is the error side; a Json can itself be built from many types.
TypesResult<Json> json_error(TypesError e) { return TypesResult<Json>(boost::system::in_place_error, std::move(e)); }

// The codes here are compared as text in `failure`, so a changed word must be changed in both
// places.
constexpr api::ProblemCodes problem_codes{
    .area = "meeting_types",
    .no_token = {"unauthorized", "sem token de identidade para falar de tipos"},
    .unauthorized = {"unauthorized"},
    .unreachable = {"fetch", "falha de rede na árvore de tipos"},
    .outdated = {"outdated", "o backend não tem a rota de tipos — versão antiga no ar"},
    .unreadable = {"fetch", "o backend recusou a chamada de tipos"},
    .refused = {"fetch", "o backend recusou a chamada de tipos"},
};

// The known words become kinds; another code is kept unchanged as a `Server` error, so it reaches
// the interface as it came.
TypesError failure(const api::Problem& p) {
    auto code = api::answer(p, problem_codes);
    if (code == "unauthorized") return TypesError::Kind::Unauthorized;
    if (code == "outdated") return TypesError::Kind::Outdated;
    if (code == "fetch") return TypesError::Kind::Fetch;
    return TypesError::server(std::move(code));
}

} // namespace

TypesError::TypesError(const backend::SegmentError& e) : TypesError(server("invalid")) {
    log::warn("meeting_types", "id impróprio para o caminho", {{"error", e.text}});
}

TypesError::TypesError(const api::ApiError& e) : TypesError(failure(api::classify(e))) {}

boost::asio::awaitable<TypesResult<Json>> fetch(lib::AppHandle app, std::string method,
                                                std::optional<std::string> id, std::optional<Json> body) {
    // 2. The address: the bare route, or one id as one path segment.
    std::string path = "/meeting-types";
    // An id that cannot be a path segment returns here as "invalid", before a request is made.
    if (id) {
        ZEL_CO_TRY(path, api::join_path({"meeting-types", *id}));
    }
    // 1, 3. Token and request.
    api::Route route;
    route.method = std::move(method);
    route.path = std::move(path);
    // The id alone decides the route's kind; the method plays no part.
    route.kind = id ? api::RouteKind::Item : api::RouteKind::Collection;
    if (body) route.json_body = json::write(*body);
    ZEL_CO_TRY(auto reply, co_await api::request(app, std::move(route)));
    // 5. A 2xx: one JSON value.
    auto doc = json::parse(reply.body);
    // This holds for every method: a 2xx whose body is not JSON fails as `Fetch`, even though the
    // backend accepted the call.
    if (!doc) {
        log::warn("meeting_types", "tipos vieram num formato inesperado", {{"error", doc.error().message}});
        co_return json_error(TypesError::Kind::Fetch);
    }
    co_return TypesResult<Json>(boost::system::in_place_value, std::move(*doc));
}

boost::asio::awaitable<TypesResult<std::vector<domain::MeetingType>>> sync(lib::AppHandle app) {
    // 1. The list.
    ZEL_CO_TRY(auto reply, co_await fetch(app, "GET", std::nullopt, std::nullopt));
    // A reply without `types` says nothing about the tree: it must not empty the mirror.
    const Json* types = reply.is_object() ? json::find(reply, "types") : nullptr;
    // `types` is a defaulted field, so {} also parses, as an empty list. The separate lookup tells
    // the two apart: {} is refused, while {"types":[]} goes on and empties the mirror.
    auto list = json::from_value<TypeList>(reply);
    if (!list || !types) {
        log::warn("meeting_types", "tipos vieram num formato inesperado",
                  {{"error", list ? std::string("missing field `types`") : list.error().message}});
        co_return TypesError::Kind::Fetch;
    }
    // 2. The mirror, in one transaction.
    auto& store = app.state<storage::Store>();
    ZEL_CO_CHECK(co_await lib::run_blocking([&] { return store.replace_meeting_types(list->types); }));
    // 3.
    log::info("meeting_types", "espelho de tipos atualizado", {{"tipos", list->types.size()}});
    // Moved out only now, since the store call and the log line above still read the list.
    co_return std::move(list->types);
}

boost::asio::awaitable<TypesResult<std::vector<domain::MeetingType>>> remove(lib::AppHandle app, std::string id) {
    // 1-2. A type still in use stays.
    auto& store = app.state<storage::Store>();
    // The count comes from the local store, so one local meeting with this type is enough to
    // refuse, and no request is sent.
    ZEL_CO_TRY(auto users, co_await lib::run_blocking([&] { return store.meetings_with_type(id); }));
    if (users > 0) {
        log::info("meeting_types", "tipo em uso, exclusão recusada", {{"tipo", id}, {"reunioes", users}});
        co_return TypesError::server("tipo_em_uso");
    }
    // 3. The backend, then the mirror.
    ZEL_CO_CHECK(co_await fetch(app, "DELETE", id, std::nullopt));
    co_return co_await sync(app);
}

} // namespace zel::meeting_types
