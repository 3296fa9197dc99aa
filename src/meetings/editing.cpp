#include "meetings/editing.hpp"

#include "meetings/common.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "live/live.hpp"
#include "storage/store.hpp"
#include "sync/room.hpp"

namespace zel::meetings {

using boost::asio::awaitable;
using EnhancedResult = zel::Result<std::int64_t, lib::Json>;

namespace {

EnhancedResult failed(std::string code) {
    return EnhancedResult(boost::system::in_place_error, lib::Json(std::move(code)));
}

// The enhanced notes written here with `version`; the version, or the storage code.
awaitable<EnhancedResult> store_enhanced(storage::Store& store, const std::string& id, const std::string& text,
                                         std::int64_t version) {
    auto written = co_await lib::run_blocking([&] { return store.set_enhanced_notes(id, text, version); });
    // By hand: logged under the command's name, and this command's error is a JSON value.
    if (!written) co_return failed(meetings::to_ui("set_enhanced_notes", written.error()));
    co_return EnhancedResult(boost::system::in_place_value, version);
}

} // namespace

awaitable<lib::Outcome<void>> set_meeting_project(lib::AppHandle app, ProjectArgs args) {
    const auto& meeting_id = args.meeting_id;
    const auto& project_id = args.project_id;
    // 1. The change.
    lib::Json change = lib::Json::object();
    change["projectId"] = project_id ? lib::Json(*project_id) : lib::Json();
    // 2-3. The room first, when the meeting has one.
    auto sent = co_await sync::change_meeting(app, meeting_id, std::move(change));
    // By hand: the room's answer is already the interface's code, as text.
    if (!sent) co_return lib::fail(sent.error());
    auto& store = app.state<storage::Store>();
    // 5. Applied in the room: the room's state is the local copy's now. The new project
    //    changes who attends, so the room is told again who is present (its outcome does not
    //    change the answer).
    if (*sent == sync::Change::Applied) {
        co_await live::invite_present_attendees(app, store, meeting_id);
        co_return lib::Outcome<void>{};
    }
    // 4. No room: here.
    auto store_step = [&] { return store.set_meeting_project(meeting_id, project_id); };
    ZEL_CO_CHECK(meetings::answered("set_meeting_project", co_await lib::run_blocking(store_step)));
    meetings::notify_changed(app);
    co_return lib::Outcome<void>{};
}

awaitable<lib::Outcome<void>> update_meeting(lib::AppHandle app, MeetingEditArgs args) {
    const auto& id = args.meeting_id;
    const auto& title = args.title;
    const auto& notes = args.notes;
    const auto& shared_notes = args.shared_notes;
    auto& store = app.state<storage::Store>();
    // 1. The room's title: the given title without white space around it, when any is left.
    std::optional<std::string> room_title;
    if (title && !lib::blank(*title)) room_title = std::string(lib::trim(*title));
    // 2-3. The room is renamed first; a failure there keeps the local title.
    std::optional<std::string> pending;
    if (room_title) {
        if (auto room = co_await room_of(app, id)) {
            lib::Json change = lib::Json::object();
            change["title"] = *room_title;
            auto renamed = co_await sync::change_room(app, *room, std::move(change));
            if (renamed) {
                lib::Json message = lib::Json::object();
                message["title"] = *room_title;
                message["type"] = "meeting";
                (void)meetings::send_to_room(app, id, message);
            } else if (renamed.error().kind == sync::RoomError::Kind::Refusal) {
                pending = renamed.error().text;
            } else {
                log::warn("meetings", "o novo título não chegou à sala", {{"error", renamed.error().text}, {"sala", *room}});
                pending = "sync_offline";
            }
        }
    }
    // 4-5. The texts here; the title only when the room took it (or there is no room).
    auto store_step = [&] {
        return store.update_meeting(id, pending ? std::optional<std::string>() : title, notes, shared_notes);
    };
    ZEL_CO_CHECK(meetings::answered("update_meeting", co_await lib::run_blocking(store_step)));
    if (pending) co_return lib::fail(std::move(*pending));
    co_return lib::Outcome<void>{};
}

awaitable<EnhancedResult> set_enhanced_notes(lib::AppHandle app, EnhancedArgs args) {
    const auto& id = args.meeting_id;
    auto& text = args.text;
    const auto& base_at_ms = args.base_at_ms;
    auto& store = app.state<storage::Store>();
    // 1-2. No room: stamped with this machine's clock.
    auto room = co_await room_of(app, id);
    if (!room) co_return co_await store_enhanced(store, id, text, app.clock().now_ms());
    // 3. The room first, against the version the edit started from.
    auto outcome = co_await sync::write_enhanced(app, *room, text, base_at_ms);
    if (outcome) co_return co_await store_enhanced(store, id, text, *outcome);
    using Kind = sync::EnhancedFailure::Kind;
    auto failure = outcome.error();
    switch (failure.kind) {
    case Kind::NoCopy: co_return co_await store_enhanced(store, id, text, app.clock().now_ms());
    case Kind::Refused: co_return failed(failure.text);
    case Kind::NoNetwork:
        log::warn("meetings", "a melhorada editada não chegou à sala", {{"error", failure.text}, {"sala", *room}});
        co_return failed("sync_offline");
    case Kind::Changed: break;
    }
    // The room's text changed meanwhile: it is stored here, and the user's text goes back
    // with the conflict instead of being lost.
    log::info("meetings", "a melhorada mudou na sala durante a edição", {{"reuniao", id}});
    auto stored = co_await store_enhanced(store, id, failure.text, failure.at_ms);
    if (!stored) co_return stored;
    meetings::notify_changed(app);
    EnhancedConflict conflict;
    conflict.rejected_text = std::move(text);
    conflict.enhanced_notes = failure.text;
    conflict.enhanced_at_ms = failure.at_ms;
    co_return EnhancedResult(boost::system::in_place_error, json::to_value(conflict));
}

} // namespace zel::meetings
