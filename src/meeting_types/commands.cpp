// Command bodies of meeting types.
#include "meeting_types/commands.hpp"

#include "lib/command.hpp"
#include "lib/runtime.hpp"
#include "meeting_types/meeting_types.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"
#include "sync/room.hpp"

namespace zel::meeting_types {

namespace {

using boost::asio::awaitable;
using lib::Json;
using Types = std::vector<domain::MeetingType>;

// The mirror after a change; "meetings:changed" on success.
awaitable<TypesResult<Types>> refresh_mirror(lib::AppHandle app) {
    // The notice follows the mirror's replacement, so pages that reload on it read the new list. A
    // failed refresh announces nothing.
    auto list = co_await sync(app);
    if (list) meetings::notify_changed(app);
    co_return list;
}

// Reads the local mirror only; no request goes to the backend.
awaitable<lib::Outcome<Types>> list_meeting_types(storage::Store& store) {
    auto store_step = [&] { return store.list_meeting_types(); };
    ZEL_CO_TRY(auto list, meetings::answered("list_meeting_types", co_await lib::run_blocking(store_step)));
    co_return list;
}

awaitable<TypesResult<Types>> sync_meeting_types(lib::AppHandle app) { co_return co_await refresh_mirror(app); }

awaitable<TypesResult<Types>> create_meeting_type(lib::AppHandle app, Json input) {
    // The reply's JSON is dropped, because the answer is the whole list fetched again. If the
    // backend accepts the type and the refresh then fails, the command answers that failure
    // although the type already exists there.
    ZEL_CO_CHECK(co_await fetch(app, "POST", std::nullopt, std::move(input)));
    co_return co_await refresh_mirror(app);
}

awaitable<TypesResult<Types>> update_meeting_type(lib::AppHandle app, std::string id, Json input) {
    // Having an id turns the request into one on a single type; the rest runs as in the creation.
    ZEL_CO_CHECK(co_await fetch(app, "PATCH", std::move(id), std::move(input)));
    co_return co_await refresh_mirror(app);
}

awaitable<TypesResult<Types>> delete_meeting_type(lib::AppHandle app, std::string id) {
    // `remove` already ends in a `sync`, so only the notice is left to do here; calling
    // `refresh_mirror` would fetch the list twice.
    auto list = co_await remove(app, std::move(id));
    if (list) meetings::notify_changed(app);
    co_return list;
}

struct MeetingTypeArgs {
    std::string meeting_id;
    std::optional<std::string> type_id; // none: the meeting loses its type
};
constexpr auto describe(json::Tag<MeetingTypeArgs>) {
    return lib::arguments<MeetingTypeArgs>(json::required("meetingId", &MeetingTypeArgs::meeting_id),
                                           json::optional("typeId", &MeetingTypeArgs::type_id));
}

// The room is asked first, and the local store is written only when the room neither failed nor
// applied the change itself.
awaitable<lib::Outcome<void>> set_meeting_type(lib::AppHandle app, MeetingTypeArgs args) {
    const auto& meeting_id = args.meeting_id;
    const auto& type_id = args.type_id;
    // 1. The change.
    Json change = Json::object();
    // Removing the type is sent as an explicit null, {"meetingTypeId":null}, so the message still
    // names the field it changes.
    change["meetingTypeId"] = type_id ? Json(*type_id) : Json();
    // 2. The live room, when the meeting has one.
    auto sent = co_await sync::change_meeting(app, meeting_id, change);
    // By hand: the room's answer is already the interface's code, as text.
    if (!sent) co_return lib::fail(sent.error());
    // An applied change ends the command here: no local write and no notice are made by this
    // function.
    if (*sent == sync::Change::Applied) co_return lib::Outcome<void>{};
    // 3. Locally.
    auto& store = app.state<storage::Store>();
    auto store_step = [&] { return store.set_meeting_type(meeting_id, type_id); };
    // A store failure leaves here, before the page notice and the room message, so neither
    // announces a classification that was not saved.
    ZEL_CO_CHECK(meetings::answered("set_meeting_type", co_await lib::run_blocking(store_step)));
    meetings::notify_changed(app);
    // `send_to_room` sorts the keys, so this leaves as {"reclassified":true,"type":"meeting"}. Its
    // result is ignored: the change is already stored, and having no open room is an ordinary
    // case.
    Json notice = Json::object();
    notice["type"] = "meeting";
    notice["reclassified"] = true;
    (void)meetings::send_to_room(app, meeting_id, notice);
    co_return lib::Outcome<void>{};
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    // The names in braces label the plain parameters after the app handle, in their order;
    // `set_meeting_type` needs none because its struct describes itself.
    rows.add(command<&create_meeting_type>("create_meeting_type", async, lib::Area::Accounts, {"input"}));
    rows.add(command<&delete_meeting_type>("delete_meeting_type", async, lib::Area::Accounts, {"id"}));
    rows.add(command<&list_meeting_types>("list_meeting_types", async, lib::Area::Accounts));
    rows.add(command<&set_meeting_type>("set_meeting_type", async, lib::Area::Accounts));
    rows.add(command<&sync_meeting_types>("sync_meeting_types", async, lib::Area::Accounts));
    rows.add(command<&update_meeting_type>("update_meeting_type", async, lib::Area::Accounts, {"id", "input"}));
}

} // namespace zel::meeting_types
