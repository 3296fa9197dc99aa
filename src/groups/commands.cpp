// Command bodies of meeting groups and of the server's meeting lists.
#include "groups/commands.hpp"

#include "backend/api.hpp"
#include "groups/groups.hpp"
#include "groups/types.hpp"
#include "lib/command.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"

namespace zel::groups {

namespace api = zel::backend::api;

namespace {

using boost::asio::awaitable;
using lib::Json;

// A mirrored group as the group page shows it.
struct GroupView {
    // Copied from the mirrored entry by `get_group`; the first five come from the group itself,
    // the project from the entry around it.
    std::string id;
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    std::optional<std::string> context;
    // Empty for a general group, one that belongs to no project.
    std::optional<std::string> project_id;
};
constexpr auto describe(json::Tag<GroupView>) {
    return json::record<GroupView>("GroupView", json::required("id", &GroupView::id),
                                   json::required("name", &GroupView::name), json::optional("icon", &GroupView::icon),
                                   json::optional("color", &GroupView::color),
                                   json::optional("context", &GroupView::context),
                                   json::optional("projectId", &GroupView::project_id));
}

// A JSON answer (spelt out: a JSON value converts to anything, the error type included).
GroupsResult<Json> answer(Json value) { return GroupsResult<Json>(boost::system::in_place_value, std::move(value)); }

// Without a project it gives the general route; with "p1" it joins "projects", "p1" and "groups".
// Joining can fail, hence the result type even though the first branch cannot.
GroupsResult<std::string> groups_path(const std::optional<std::string>& project) {
    if (!project) return std::string("/groups");
    ZEL_TRY(auto path, api::join_path({"projects", *project, "groups"}));
    return path;
}

// A server list of meetings as it came, with the local marks (an answer without a `meetings`
// list unmarked).
awaitable<GroupsResult<lib::Sent<ServerMeetingList>>> marked_list(lib::AppHandle app, GroupsResult<std::string> path) {
    // The path arrives as a result, so a failed one ends here before a request is sent.
    ZEL_CO_TRY(auto route, std::move(path));
    ZEL_CO_TRY(auto reply, co_await fetch(app, "GET", route, std::nullopt));
    lib::Sent<ServerMeetingList> list{std::move(reply)};
    // Marks the list in place through a reference, on a blocking worker because it reads the
    // store; it must finish before the list is moved into the answer.
    co_await lib::run_blocking([&] { mark_local_copies(app.state<storage::Store>(), list.value); });
    co_return std::move(list);
}

// The mirrored group's project: found (with its project, possibly none) or not mirrored.
struct MirroredGroup {
    // Needed beside `project` because an empty project has two readings: a mirrored general group,
    // or no mirrored group at all.
    bool found = false;
    std::optional<std::string> project;
};

// A store failure counts as "not mirrored", so callers then leave out the refresh instead of
// failing a change the server may already have made.
awaitable<MirroredGroup> mirrored_group(const lib::AppHandle& app, const std::string& id) {
    auto entry = co_await lib::run_blocking([&] { return app.state<storage::Store>().group(id); });
    if (!entry || !*entry) co_return MirroredGroup{};
    co_return MirroredGroup{true, (*entry)->project_id};
}

// Re-reads the groups of the project (absent: the general groups) into the mirror, then
// emits "meetings:changed". Never fails.
awaitable<void> refresh_mirror(lib::AppHandle app, std::optional<std::string> project) {
    // A path that cannot be built and a failed request both end up in `reply`, so a single branch
    // below logs either.
    auto path = groups_path(project);
    // Starts as an error just to hold a value; both branches that follow replace it.
    GroupsResult<Json> reply(boost::system::in_place_error, GroupsError::Kind::Fetch);
    if (path) {
        reply = co_await fetch(app, "GET", *path, std::nullopt);
    } else {
        reply = GroupsResult<Json>(boost::system::in_place_error, path.error());
    }
    // Callers come here after the server accepted their change, so a mirror left behind is a
    // matter for the log and not a failure of the command.
    if (reply) {
        co_await lib::run_blocking([&] { mirror_groups(app, project, *reply); });
    } else {
        log::warn("grupos", "grupo mudou, espelho local não",
                  {{"error", reply.error().message()}, {"projeto", project.value_or("")}});
    }
    // Sent whether or not the mirror was updated, so the lists reload in both cases.
    meetings::notify_changed(app);
}

// The three list commands differ in their route alone; fetching and marking are shared through
// `marked_list`.
awaitable<GroupsResult<lib::Sent<ServerMeetingList>>> group_meetings(lib::AppHandle app, std::string id) {
    // (a named path: GCC 12 mishandles braced temporaries inside co_await)
    ZEL_CO_TRY(auto path, api::join_path({"groups", id, "meetings"}));
    co_return co_await marked_list(app, std::move(path));
}

awaitable<GroupsResult<lib::Sent<ServerMeetingList>>> project_meetings(lib::AppHandle app, std::string project_id) {
    ZEL_CO_TRY(auto path, api::join_path({"projects", project_id, "meetings"}));
    co_return co_await marked_list(app, std::move(path));
}

awaitable<GroupsResult<lib::Sent<ServerMeetingList>>> unfiled_meetings(lib::AppHandle app) {
    co_return co_await marked_list(app, std::string("/meetings/unfiled"));
}

// Hands over the server's reply untouched: unlike the list commands, it adds no local marks, and
// it writes nothing to the store itself.
awaitable<GroupsResult<Json>> fetch_meeting(lib::AppHandle app, std::string id) {
    ZEL_CO_TRY(auto path, api::join_path({"meetings", id}));
    co_return co_await fetch(app, "GET", path, std::nullopt);
}

// The server's list as it came, whatever became of the mirror (its failures are logged).
awaitable<GroupsResult<lib::Sent<ServerGroupList>>> sync_groups(lib::AppHandle app, std::optional<std::string> project) {
    ZEL_CO_TRY(auto path, groups_path(project));
    // A failed request returns here, before the mirror is touched, so the last mirrored groups
    // remain.
    ZEL_CO_TRY(auto reply, co_await fetch(app, "GET", path, std::nullopt));
    // `reply` is lent to the mirroring first and moved into the answer afterwards; swapping the
    // two steps would mirror an emptied value.
    co_await lib::run_blocking([&] { mirror_groups(app, project, reply); });
    co_return lib::Sent<ServerGroupList>{std::move(reply)};
}

// Answers from the local mirror without a request. An unknown group is an empty optional, not an
// error, so the page can tell it from a store failure.
awaitable<lib::Outcome<std::optional<GroupView>>> get_group(storage::Store& store,
                                                                                   std::string id) {
    // Holds `id` by reference; that works across the await because the parameter was taken by
    // value and lives in the coroutine's frame.
    auto store_step = [&] { return store.group(id); };
    ZEL_CO_TRY(auto entry, meetings::answered("get_group", co_await lib::run_blocking(store_step)));
    if (!entry) co_return std::optional<GroupView>();
    const auto& e = *entry;
    co_return std::optional<GroupView>(
        GroupView{e.group.id, e.group.name, e.group.icon, e.group.color, e.group.context, e.project_id});
}

// The local counterpart of `sync_groups`: it reads what was last mirrored and makes no request.
awaitable<lib::Outcome<std::vector<domain::MeetingGroup>>> list_groups(
    storage::Store& store, std::optional<std::string> project) {
    auto store_step = [&] { return store.list_groups(project); };
    ZEL_CO_TRY(auto groups, meetings::answered("list_groups", co_await lib::run_blocking(store_step)));
    co_return groups;
}

// The new group enters the mirror by re-reading the project's whole list, not by inserting the
// reply. The answer waits for that re-read, but its failure does not turn a successful creation
// into an error.
awaitable<GroupsResult<lib::Sent<GroupAnswer>>> create_group(lib::AppHandle app, std::optional<std::string> project, Json input) {
    ZEL_CO_TRY(auto path, groups_path(project));
    ZEL_CO_TRY(auto reply, co_await fetch(app, "POST", path, std::move(input)));
    co_await refresh_mirror(app, project);
    co_return lib::Sent<GroupAnswer>{std::move(reply)};
}

awaitable<GroupsResult<lib::Sent<GroupAnswer>>> update_group(lib::AppHandle app, std::string id, Json input) {
    ZEL_CO_TRY(auto path, api::join_path({"groups", id}));
    // Looked up before the request, so the project used for the refresh is the one the mirror knew
    // before the change.
    auto mirrored = co_await mirrored_group(app, id);
    ZEL_CO_TRY(auto reply, co_await fetch(app, "PATCH", path, std::move(input)));
    // A group that is not mirrored has no known project to re-read, so neither the refresh nor its
    // event takes place.
    if (mirrored.found) co_await refresh_mirror(app, mirrored.project);
    co_return lib::Sent<GroupAnswer>{std::move(reply)};
}

// The server goes first: if it refuses, the function returns with the local meetings and the
// mirror untouched. What follows is local upkeep, whose failures are logged while the command
// still succeeds.
awaitable<GroupsResult<Json>> delete_group(lib::AppHandle app, std::string id) {
    ZEL_CO_TRY(auto path, api::join_path({"groups", id}));
    // Has to be read before the refresh: once the list is mirrored again without the group, its
    // project could no longer be looked up.
    auto mirrored = co_await mirrored_group(app, id);
    ZEL_CO_TRY(auto reply, co_await fetch(app, "DELETE", path, std::nullopt));
    // 1. Local meetings leave the deleted group.
    auto cleared = co_await lib::run_blocking([&] { return app.state<storage::Store>().clear_meeting_group(id); });
    // The group is already gone on the server, so a failure here cannot cancel the deletion.
    if (!cleared) {
        log::warn("grupos", "reuniões ficaram apontando para um grupo apagado",
                  {{"error", storage::text(cleared.error())}, {"grupo", id}});
    }
    // 2. The mirror follows; local meetings changed either way, so the lists reload.
    if (mirrored.found) {
        // The refresh notifies by itself, hence the either-or with the branch below: one event,
        // not two. For an unmirrored group, 3 cleared meetings send one event; 0, or a failed
        // clearing, send none.
        co_await refresh_mirror(app, mirrored.project);
    } else if (cleared && *cleared > 0) {
        meetings::notify_changed(app);
    }
    co_return answer(std::move(reply));
}

// The shared part of adding and removing members: the caller picks the method and puts the e-mails
// in the body or the query. The mirror is looked up once the server has accepted the change.
awaitable<GroupsResult<lib::Sent<MembersAnswer>>> change_members(lib::AppHandle app, std::string id, std::string method,
                                                      backend::FormPairs query, std::optional<Json> body) {
    ZEL_CO_TRY(auto path, api::join_path({"groups", id, "members"}));
    ZEL_CO_TRY(auto reply, co_await fetch_with_query(app, std::move(method), path, std::move(query), std::move(body)));
    auto mirrored = co_await mirrored_group(app, id);
    if (mirrored.found) co_await refresh_mirror(app, mirrored.project);
    co_return lib::Sent<MembersAnswer>{std::move(reply)};
}

awaitable<GroupsResult<lib::Sent<MembersAnswer>>> add_group_members(lib::AppHandle app, std::string id,
                                                                    std::vector<std::string> emails) {
    // Becomes {"emails": [...]}, with the whole list sent in one request.
    Json body = Json::object();
    body["emails"] = std::move(emails);
    backend::FormPairs none;
    co_return co_await change_members(app, std::move(id), "POST", std::move(none), std::move(body));
}

// The interface calls the group "id", so `group_id` is filled from that key and not from
// "groupId".
struct MemberArgs {
    std::string group_id;
    std::string email;
};
constexpr auto describe(json::Tag<MemberArgs>) {
    return lib::arguments<MemberArgs>(json::required("id", &MemberArgs::group_id),
                                      json::required("email", &MemberArgs::email));
}

// The address travels as a query parameter, since this DELETE is sent without a body.
awaitable<GroupsResult<lib::Sent<MembersAnswer>>> remove_group_member(lib::AppHandle app, MemberArgs args) {
    backend::FormPairs query{{"email", std::move(args.email)}};
    co_return co_await change_members(app, std::move(args.group_id), "DELETE", std::move(query), std::nullopt);
}

// Here "id" is the meeting and "groupId" the group, unlike `MemberArgs`, where "id" is the group.
struct MeetingGroupArgs {
    std::string meeting_id;
    std::optional<std::string> group_id; // none: the meeting leaves its group
};
constexpr auto describe(json::Tag<MeetingGroupArgs>) {
    return lib::arguments<MeetingGroupArgs>(json::required("id", &MeetingGroupArgs::meeting_id),
                                            json::optional("groupId", &MeetingGroupArgs::group_id));
}

// The move is made on the server first; if that fails, the command ends with the local copy
// unchanged and nobody notified.
awaitable<GroupsResult<Json>> set_meeting_group(lib::AppHandle app, MeetingGroupArgs args) {
    // References into `args`, which the coroutine owns, so they remain valid across the awaits and
    // in the lambda.
    const auto& id = args.meeting_id;
    const auto& group_id = args.group_id;
    // 1-2.
    ZEL_CO_TRY(auto reply, co_await move_meeting(app, id, group_id));
    // 3.1. The local copy follows the server.
    auto mirrored = co_await lib::run_blocking([&] { return app.state<storage::Store>().set_meeting_group(id, group_id); });
    // The server has already moved the meeting, so this failure is logged and the notices below
    // still go out.
    if (!mirrored) {
        log::warn("grupos", "grupo mudou no servidor, espelho local não",
                  {{"error", storage::text(mirrored.error())}, {"reuniao", id}});
    }
    // 3.2-3.3.
    meetings::notify_changed(app);
    // Tells the others in the meeting's room that it was reclassified. The result of sending is
    // discarded on purpose: the move stands whether or not the notice gets through.
    Json notice = Json::object();
    notice["type"] = "meeting";
    notice["reclassified"] = true;
    (void)meetings::send_to_room(app, id, notice);
    // 3.4.
    co_return answer(std::move(reply));
}

awaitable<GroupsResult<std::string>> import_meeting(lib::AppHandle app, std::string id) {
    co_return co_await import_server_meeting(app, std::move(id));
}

} // namespace

// The names in braces are the keys the interface sends, in the order of the function's parameters
// after the leading app or store. Reordering parameters therefore means reordering the names too.
void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&add_group_members>("add_group_members", async, lib::Area::Accounts, {"id", "emails"}));
    // The key need not match the parameter: "projectId" fills `project`.
    rows.add(command<&create_group>("create_group", async, lib::Area::Accounts, {"projectId", "input"}));
    rows.add(command<&delete_group>("delete_group", async, lib::Area::Accounts, {"id"}));
    rows.add(command<&fetch_meeting>("fetch_meeting", async, lib::Area::Accounts, {"id"}));
    rows.add(command<&get_group>("get_group", async, lib::Area::Accounts, {"id"}));
    rows.add(command<&group_meetings>("group_meetings", async, lib::Area::Accounts, {"id"}));
    rows.add(command<&import_meeting>("import_meeting", async, lib::Area::Accounts, {"id"}));
    rows.add(command<&list_groups>("list_groups", async, lib::Area::Accounts, {"projectId"}));
    rows.add(command<&project_meetings>("project_meetings", async, lib::Area::Accounts, {"projectId"}));
    // Without a name list because the keys stand in `describe` for `MemberArgs`;
    // `set_meeting_group` does the same with its own struct.
    rows.add(command<&remove_group_member>("remove_group_member", async, lib::Area::Accounts));
    rows.add(command<&set_meeting_group>("set_meeting_group", async, lib::Area::Accounts));
    rows.add(command<&sync_groups>("sync_groups", async, lib::Area::Accounts, {"projectId"}));
    // Has no names either, but for another reason: the command takes no arguments beyond the app.
    rows.add(command<&unfiled_meetings>("unfiled_meetings", async, lib::Area::Accounts));
    rows.add(command<&update_group>("update_group", async, lib::Area::Accounts, {"id", "input"}));
}

} // namespace zel::groups
