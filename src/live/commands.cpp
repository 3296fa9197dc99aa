// Command bodies of live rooms.
#include "live/commands.hpp"

#include "lib/command.hpp"
#include "lib/log.hpp"
#include "live/create.hpp"
#include "live/events.hpp"
#include "live/live.hpp"
#include "sync/sweep.hpp"

namespace zel::live {

namespace {

using boost::asio::awaitable;

awaitable<lib::Outcome<std::vector<RunningRoom>>> live_meetings(lib::AppHandle app) {
    co_return co_await running_rooms(app);
}

awaitable<lib::Outcome<std::optional<std::string>>> recording_room(lib::AppHandle app, std::string meeting_id) {
    co_return audio_room_of(app, meeting_id);
}

awaitable<lib::Outcome<void>> sync_rooms_now(lib::AppHandle app) {
    auto swept = co_await sync::sweep_deleted(app);
    if (swept) co_return lib::Outcome<void>{};
    log::debug("live", "não deu para acertar as salas agora", {{"error", swept.error()}});
    co_return lib::fail("sync_offline");
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&create_meeting>("create_meeting", async, lib::Area::Meetings, {"nova"}));
    rows.add(command<&live_meetings>("live_meetings", async, lib::Area::Meetings));
    rows.add(command<&recording_room>("recording_room", async, lib::Area::Meetings, {"meetingId"}));
    rows.add(command<&sync_rooms_now>("sync_rooms_now", async, lib::Area::Meetings));
    rows.add_event(lib::event_row(live_source));
}

} // namespace zel::live
