// Command bodies of the sync module.
#include "sync/commands.hpp"

#include "lib/command.hpp"
#include "sync/events.hpp"
#include "sync/room_transcript.hpp"

namespace zel::sync {

namespace {

using boost::asio::awaitable;

// Brings one meeting in line with its room and the server, when the meeting page opens it.
awaitable<zel::Result<void, std::string>> sync_meeting_with_room(lib::AppHandle app, std::string meeting_id) {
    co_return co_await sync_with_room(std::move(app), std::move(meeting_id));
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&sync_meeting_with_room>("sync_meeting_with_room", async, lib::Area::Meetings, {"meetingId"}));
    rows.add_event(lib::event_row(meetings_deleted));
    rows.add_event(lib::event_row(transcript_synced));
    rows.add_event(lib::event_row(tips_synced));
}

} // namespace zel::sync
