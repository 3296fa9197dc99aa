/*
 * Serves meeting groups and the server's meeting lists, with a local mirror of the groups in the
 * store. Server lists and edits are requested through g::pedir or g::pedir_com and the server's
 * reply is what the interface receives; get_group and list_groups answer from the mirror alone. An
 * edit sends its request first and, once accepted, calls reespelhar to read the affected list
 * again and announce the change. Store queries run on the blocking pool, with the coroutine
 * waiting for them.
 */
#include "commands/grupos/commands.hpp"

#include "commands/meetings/common.hpp"
#include "domain/json/strict.hpp"
#include "grupos/grupos.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

namespace zel::commands::grupos {

namespace g = zel::grupos;
using lib::Json;

// Edits the reply in place. A reply that is not an object or has no `meetings` array stays
// untouched, and entries that are not objects are skipped without a mark. A failed store query
// counts the same as finding no local copy.
void marcar_locais(storage::Store& store, Json& reply) {
    if (!reply.is_object()) return;
    auto it = reply.find("meetings");
    if (it == reply.end() || !it->is_array()) return;
    for (auto& entry : *it) {
        if (!entry.is_object()) continue;
        // Starts as null for each entry, so the key is written even without a match and replaces
        // any "localId" already there.
        Json mark = nullptr;
        auto room = entry.find("liveMeetingId");
        if (room != entry.end() && room->is_string()) {
            auto found = store.meeting_by_room(room->get<std::string>());
            // The local id may differ from the server's: an entry with id "s1" and room "r9",
            // where "r9" belongs to local meeting "m4", is marked "m4".
            if (found && *found) mark = **found;
        }
        // Tried only when the room gave nothing. A copy found this way has the entry's own id, so
        // that id is the mark.
        if (mark.is_null()) {
            auto id = entry.find("id");
            if (id != entry.end() && id->is_string()) {
                auto found = store.get_meeting(id->get<std::string>());
                if (found && *found) mark = id->get<std::string>();
            }
        }
        entry["localId"] = std::move(mark);
    }
}

namespace {

storage::Store& store_of(const lib::AppHandle& app) { return app.state<storage::Store>(); }

// The project id becomes a path segment, so it goes through caminho, which may refuse it; the
// fixed path cannot fail. Project "p1" gives the segments projects, p1, groups.
g::GruposResult<std::string> groups_path(const std::optional<std::string>& project) {
    if (project) return g::caminho({"projects", *project, "groups"});
    return std::string("/groups");
}

// A server list of meetings with the local marks.
boost::asio::awaitable<lib::Answer> lista_marcada(lib::AppHandle app, g::GruposResult<std::string> path) {
    // The path arrives as a result, so callers can hand over a refused id unchecked and it is
    // answered here.
    if (!path) co_return lib::fail(path.error().code());
    auto reply = co_await g::pedir("GET", *path, std::nullopt);
    if (!reply) co_return lib::fail(reply.error().code());
    Json value = std::move(*reply);
    // `value` is captured by reference: it lives in this coroutine, which resumes only after the
    // marks are written, so the move below comes after them.
    co_await lib::run_blocking([&] { marcar_locais(store_of(app), value); });
    co_return lib::ok(std::move(value));
}

// The mirrored group's project: found (with its project, possibly none) or not mirrored.
struct NoEspelho {
    // Kept apart from `project` because a general group has none: true with no project means the
    // general list must be read again, false means there is no list to refresh.
    bool found = false;
    std::optional<std::string> project;
};

boost::asio::awaitable<NoEspelho> no_espelho(const lib::AppHandle& app, const std::string& id) {
    auto entry = co_await lib::run_blocking([&] { return store_of(app).group(id); });
    // A store error and an unknown group both give found = false, so callers skip the refresh in
    // either case.
    if (!entry || !*entry) co_return NoEspelho{};
    co_return NoEspelho{true, (*entry)->project_id};
}

} // namespace

boost::asio::awaitable<void> reespelhar(lib::AppHandle app, std::optional<std::string> project) {
    auto path = groups_path(project);
    // A placeholder, needed because the result must hold something before the branch; both
    // branches replace it. A refused path and a failed request thus end in the same warning below.
    g::GruposResult<Json> reply(boost::system::in_place_error, g::GruposError::Kind::Fetch);
    if (path) {
        reply = co_await g::pedir("GET", *path, std::nullopt);
    } else {
        reply = g::GruposResult<Json>(boost::system::in_place_error, path.error());
    }
    if (reply) {
        co_await lib::run_blocking([&] { g::espelhar(app, project, *reply); });
    } else {
        log::warn("grupos", "grupo mudou, espelho local não",
                  {{"error", reply.error().message()}, {"projeto", project.value_or("")}});
    }
    // Reached on success and on failure alike, so the lists reload even when the mirror could not
    // be refreshed.
    meetings::avisar(app);
}

boost::asio::awaitable<lib::Answer> group_meetings(lib::Args args) {
    // (a named path: GCC 12 mishandles braced temporaries inside co_await)
    auto path = g::caminho({"groups", args.get<std::string>("id"), "meetings"});
    co_return co_await lista_marcada(args.app(), std::move(path));
}

boost::asio::awaitable<lib::Answer> project_meetings(lib::Args args) {
    auto path = g::caminho({"projects", args.get<std::string>("projectId"), "meetings"});
    co_return co_await lista_marcada(args.app(), std::move(path));
}

boost::asio::awaitable<lib::Answer> unfiled_meetings(lib::Args args) {
    co_return co_await lista_marcada(args.app(), std::string("/meetings/unfiled"));
}

// Passes the server's meeting on as it came: no "localId" is added and nothing is written to the
// store here.
boost::asio::awaitable<lib::Answer> fetch_meeting(lib::Args args) {
    auto path = g::caminho({"meetings", args.get<std::string>("id")});
    if (!path) co_return lib::fail(path.error().code());
    auto reply = co_await g::pedir("GET", *path, std::nullopt);
    if (!reply) co_return lib::fail(reply.error().code());
    co_return lib::ok(std::move(*reply));
}

// Unlike reespelhar, answers a failed request to the caller instead of only logging it, and does
// not call avisar itself; the caller gets the list in the answer.
boost::asio::awaitable<lib::Answer> sync_groups(lib::Args args) {
    auto project = args.get<std::optional<std::string>>("projectId");
    auto path = groups_path(project);
    if (!path) co_return lib::fail(path.error().code());
    auto reply = co_await g::pedir("GET", *path, std::nullopt);
    if (!reply) co_return lib::fail(reply.error().code());
    auto app = args.app();
    co_await lib::run_blocking([&] { g::espelhar(app, project, *reply); });
    co_return lib::ok(std::move(*reply));
}

boost::asio::awaitable<lib::Answer> get_group(lib::Args args) {
    auto& store = args.state<storage::Store>();
    auto id = args.get<std::string>("id");
    auto entry = co_await lib::run_blocking([&] { return store.group(id); });
    if (!entry) co_return lib::fail(meetings::to_ui("get_group", entry.error()));
    // A group missing from the mirror is a success with an empty answer; the server is not asked.
    if (!*entry) co_return lib::ok();
    const auto& e = **entry;
    // The project id lies beside the group in the entry, so both are flattened into one object. An
    // absent optional becomes null, so all six keys are present.
    Json view = Json::object();
    view["id"] = e.group.id;
    view["name"] = e.group.name;
    view["icon"] = e.group.icon ? Json(*e.group.icon) : Json();
    view["color"] = e.group.color ? Json(*e.group.color) : Json();
    view["context"] = e.group.context ? Json(*e.group.context) : Json();
    view["projectId"] = e.project_id ? Json(*e.project_id) : Json();
    co_return lib::ok(std::move(view));
}

boost::asio::awaitable<lib::Answer> list_groups(lib::Args args) {
    auto& store = args.state<storage::Store>();
    auto project = args.get<std::optional<std::string>>("projectId");
    auto groups = co_await lib::run_blocking([&] { return store.list_groups(project); });
    if (!groups) co_return lib::fail(meetings::to_ui("list_groups", groups.error()));
    co_return lib::ok(json::to_value(*groups));
}

boost::asio::awaitable<lib::Answer> create_group(lib::Args args) {
    auto project = args.get<std::optional<std::string>>("projectId");
    auto path = groups_path(project);
    if (!path) co_return lib::fail(path.error().code());
    auto reply = co_await g::pedir("POST", *path, args.get<Json>("input"));
    if (!reply) co_return lib::fail(reply.error().code());
    // The reply is kept across the refresh. A failed refresh is only logged, so the creation is
    // still answered as a success.
    co_await reespelhar(args.app(), project);
    co_return lib::ok(std::move(*reply));
}

boost::asio::awaitable<lib::Answer> update_group(lib::Args args) {
    auto id = args.get<std::string>("id");
    auto path = g::caminho({"groups", id});
    if (!path) co_return lib::fail(path.error().code());
    // The arguments do not name the group's project, so it is taken from the mirror. A group that
    // is not mirrored is still updated on the server; only the refresh is skipped.
    auto mirrored = co_await no_espelho(args.app(), id);
    auto reply = co_await g::pedir("PATCH", *path, args.get<Json>("input"));
    if (!reply) co_return lib::fail(reply.error().code());
    if (mirrored.found) co_await reespelhar(args.app(), mirrored.project);
    co_return lib::ok(std::move(*reply));
}

boost::asio::awaitable<lib::Answer> delete_group(lib::Args args) {
    auto app = args.app();
    auto id = args.get<std::string>("id");
    auto path = g::caminho({"groups", id});
    if (!path) co_return lib::fail(path.error().code());
    // Read while the group is still in the mirror: its project is needed after the deletion to
    // know which list to read again.
    auto mirrored = co_await no_espelho(app, id);
    auto reply = co_await g::pedir("DELETE", *path, std::nullopt);
    // A refused deletion ends here, before any local meeting loses its group.
    if (!reply) co_return lib::fail(reply.error().code());
    // 1. Local meetings leave the deleted group.
    auto cleared = co_await lib::run_blocking([&] { return store_of(app).clear_meeting_group(id); });
    // The server has already deleted the group, so a failure here is logged and the command goes
    // on to the refresh and a successful answer.
    if (!cleared) {
        log::warn("grupos", "reuniões ficaram apontando para um grupo apagado",
                  {{"error", storage::text(cleared.error())}, {"grupo", id}});
    }
    // 2. The mirror follows; local meetings changed either way, so the lists reload.
    if (mirrored.found) {
        co_await reespelhar(app, mirrored.project);
    } else if (cleared && *cleared > 0) {
        // Not needed in the branch above, since reespelhar emits the event itself. Here 3 cleared
        // meetings emit it, while 0 or a failed clearing do not.
        meetings::avisar(app);
    }
    co_return lib::ok(std::move(*reply));
}

namespace {

// Shared by adding and removing: adding sends the addresses in the body with an empty query,
// removing sends one address in the query with no body. A refused request leaves the mirror alone.
boost::asio::awaitable<lib::Answer> membros(lib::AppHandle app, std::string id, std::string method,
                                            backend::FormPairs query, std::optional<Json> body) {
    auto path = g::caminho({"groups", id, "members"});
    if (!path) co_return lib::fail(path.error().code());
    auto reply = co_await g::pedir_com(std::move(method), *path, std::move(query), std::move(body));
    if (!reply) co_return lib::fail(reply.error().code());
    auto mirrored = co_await no_espelho(app, id);
    if (mirrored.found) co_await reespelhar(app, mirrored.project);
    co_return lib::ok(std::move(*reply));
}

} // namespace

boost::asio::awaitable<lib::Answer> add_group_members(lib::Args args) {
    Json body = Json::object();
    body["emails"] = args.get<std::vector<std::string>>("emails");
    backend::FormPairs none;
    co_return co_await membros(args.app(), args.get<std::string>("id"), "POST", std::move(none), std::move(body));
}

boost::asio::awaitable<lib::Answer> remove_group_member(lib::Args args) {
    backend::FormPairs query{{"email", args.get<std::string>("email")}};
    co_return co_await membros(args.app(), args.get<std::string>("id"), "DELETE", std::move(query), std::nullopt);
}

// The work is done in g::importar; this body only turns its error into a code or its value into
// the answer.
boost::asio::awaitable<lib::Answer> import_meeting(lib::Args args) {
    auto local = co_await g::importar(args.app(), args.get<std::string>("id"));
    if (!local) co_return lib::fail(local.error().code());
    co_return lib::ok(Json(*local));
}

} // namespace zel::commands::grupos
