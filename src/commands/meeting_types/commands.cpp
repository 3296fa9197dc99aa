/*
 * Lists and edits meeting types and assigns one to a meeting. Listing reads the store; creating
 * and updating send a request and then pass through espelho, which syncs and answers the whole
 * list instead of the one type. Assigning first tries the meeting's live room and writes to the
 * store only when the change was not applied there.
 */
#include "commands/meeting_types/commands.hpp"

#include "commands/meetings/common.hpp"
#include "domain/json/strict.hpp"
#include "lib/runtime.hpp"
#include "meeting_types/meeting_types.hpp"
#include "storage/store.hpp"

namespace zel::commands::meeting_types {

namespace mt = zel::meeting_types;
using lib::Json;

namespace {

// The mirror after a change; "meetings:changed" on success.
boost::asio::awaitable<lib::Answer> espelho(lib::AppHandle app) {
    auto list = co_await mt::sync(app);
    // An error here concerns the sync alone: for create and update, the change before it has
    // already been accepted.
    if (!list) co_return lib::fail(list.error().code());
    meetings::avisar(app);
    co_return lib::ok(json::to_value(*list));
}

} // namespace

boost::asio::awaitable<lib::Answer> list_meeting_types(lib::Args args) {
    auto& store = args.state<storage::Store>();
    auto list = co_await lib::run_blocking([&] { return store.list_meeting_types(); });
    if (!list) co_return lib::fail(meetings::to_ui("list_meeting_types", list.error()));
    co_return lib::ok(json::to_value(*list));
}

boost::asio::awaitable<lib::Answer> sync_meeting_types(lib::Args args) { co_return co_await espelho(args.app()); }

boost::asio::awaitable<lib::Answer> create_meeting_type(lib::Args args) {
    auto reply = co_await mt::pedir("POST", std::nullopt, args.get<Json>("input"));
    if (!reply) co_return lib::fail(reply.error().code());
    co_return co_await espelho(args.app());
}

boost::asio::awaitable<lib::Answer> update_meeting_type(lib::Args args) {
    auto reply = co_await mt::pedir("PATCH", args.get<std::string>("id"), args.get<Json>("input"));
    if (!reply) co_return lib::fail(reply.error().code());
    co_return co_await espelho(args.app());
}

boost::asio::awaitable<lib::Answer> delete_meeting_type(lib::Args args) {
    auto app = args.app();
    // The removal returns the resulting list itself, so espelho is not needed afterwards.
    auto list = co_await mt::remove(app, args.get<std::string>("id"));
    if (!list) co_return lib::fail(list.error().code());
    meetings::avisar(app);
    co_return lib::ok(json::to_value(*list));
}

boost::asio::awaitable<lib::Answer> set_meeting_type(lib::Args args) {
    auto app = args.app();
    auto meeting_id = args.get<std::string>("meetingId");
    auto type_id = args.get<std::optional<std::string>>("typeId");
    // 1. The change.
    Json change = Json::object();
    // An absent typeId is sent as an explicit null; the key is never left out.
    change["meetingTypeId"] = type_id ? Json(*type_id) : Json();
    // 2. The live room, when the meeting has one.
    auto sent = co_await meetings::mudar_reuniao(app, meeting_id, change);
    if (!sent) co_return lib::fail(sent.error());
    // Applied through the room: the store is not written here and no event or notice follows. Any
    // other outcome goes on to the local write.
    if (*sent == meetings::Mudanca::Aplicada) co_return lib::ok();
    // 3. Locally.
    auto& store = app.state<storage::Store>();
    auto written = co_await lib::run_blocking([&] { return store.set_meeting_type(meeting_id, type_id); });
    // Returns before the event and the notice, so neither announces a change that was not stored.
    if (!written) co_return lib::fail(meetings::to_ui("set_meeting_type", written.error()));
    meetings::avisar(app);
    // The notice says only that the meeting was reclassified, without the new type. Its result is
    // discarded because the local write already stands.
    Json notice = Json::object();
    notice["type"] = "meeting";
    notice["reclassified"] = true;
    (void)meetings::para_a_sala_de(app, meeting_id, notice);
    co_return lib::ok();
}

} // namespace zel::commands::meeting_types
