// Command bodies of the shared note. None fails with a code of its own: an answer of null,
// false or `answered` false says the room or the server could not be used.
#include "shared_note/commands.hpp"

#include "lib/command.hpp"
#include "meetings/base/common.hpp"
#include "shared_note/events.hpp"
#include "shared_note/shared_note.hpp"

namespace zel::shared_note {

namespace {

using boost::asio::awaitable;
using lib::Json;

// What `load_shared_note` answers.
struct SharedNoteOpening {
    // Travels as "respondeu". True without an update means the server replied but named no note;
    // false means no usable reply came, so the missing update says nothing about what the server
    // holds.
    bool answered = false;
    std::optional<std::string> update;
};
constexpr auto describe(json::Tag<SharedNoteOpening>) {
    return json::record<SharedNoteOpening>("SharedNoteOpening",
                                           json::required("respondeu", &SharedNoteOpening::answered),
                                           json::optional("update", &SharedNoteOpening::update));
}

// The room id comes back for a new follow and also when the recording's own socket already carries
// the note; null means the note entered no room.
awaitable<lib::Outcome<std::optional<std::string>>> watch_shared_note(lib::AppHandle app, std::string meeting_id) {
    co_return co_await follow_note(app, std::move(meeting_id));
}

// Succeeds as well when nothing is followed, since `stop_following` then returns at once.
awaitable<lib::Outcome<void>> unwatch_shared_note(lib::AppHandle app) {
    stop_following(app);
    co_return lib::Outcome<void>{};
}

struct NoteUpdateArgs {
    std::string meeting_id;
    std::string update; // base64
    std::optional<bool> snapshot;
};
constexpr auto describe(json::Tag<NoteUpdateArgs>) {
    return lib::arguments<NoteUpdateArgs>(json::required("meetingId", &NoteUpdateArgs::meeting_id),
                                          json::required("update", &NoteUpdateArgs::update),
                                          json::optional("snapshot", &NoteUpdateArgs::snapshot));
}

// The meeting id picks the room and is not part of the message. A call with update "AAEC" and no
// snapshot sends type "note", update "AAEC" and snapshot false; the base64 text is passed on
// undecoded.
awaitable<lib::Outcome<bool>> send_note_update(lib::AppHandle app, NoteUpdateArgs note) {
    Json message = Json::object();
    message["type"] = "note";
    message["update"] = std::move(note.update);
    message["snapshot"] = note.snapshot.value_or(false);
    co_return meetings::send_to_room(app, note.meeting_id, message);
}

awaitable<lib::Outcome<SharedNoteOpening>> load_shared_note(lib::AppHandle app, std::string room) {
    auto opening = co_await download(app, std::move(room));
    co_return SharedNoteOpening{opening.answered, std::move(opening.update)};
}

// `room_id` arrives as "liveMeetingId": it names the room on the server, while `NoteUpdateArgs`
// takes a "meetingId" and leaves finding the room to `send_to_room`.
struct ServerNoteArgs {
    std::string room_id;
    std::string update; // base64
};
constexpr auto describe(json::Tag<ServerNoteArgs>) {
    return lib::arguments<ServerNoteArgs>(json::required("liveMeetingId", &ServerNoteArgs::room_id),
                                          json::required("update", &ServerNoteArgs::update));
}

// Answers the note the server's reply named or, when it named none, the update just sent; null
// means the save failed.
awaitable<lib::Outcome<std::optional<std::string>>> save_shared_note(lib::AppHandle app, ServerNoteArgs note) {
    co_return co_await save(app, std::move(note.room_id), std::move(note.update));
}

// A single meeting is remembered as open, so opening a second one's screen replaces the first
// without a close in between.
awaitable<lib::Outcome<void>> shared_note_screen(lib::AppHandle app, std::string meeting_id, bool open) {
    if (open) screen_opened(app, meeting_id);
    else screen_closed(app, meeting_id);
    co_return lib::Outcome<void>{};
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    // Commands with plain parameters list their JSON names here, in parameter order after the app;
    // those taking an argument struct get the names from its `describe`. Reordering such
    // parameters means reordering this list too.
    rows.add(command<&load_shared_note>("load_shared_note", async, lib::Area::Meetings, {"liveMeetingId"}));
    rows.add(command<&save_shared_note>("save_shared_note", async, lib::Area::Meetings));
    rows.add(command<&send_note_update>("send_note_update", async, lib::Area::Meetings));
    rows.add(command<&shared_note_screen>("shared_note_screen", async, lib::Area::Meetings, {"meetingId", "open"}));
    rows.add(command<&unwatch_shared_note>("unwatch_shared_note", async, lib::Area::Meetings));
    rows.add(command<&watch_shared_note>("watch_shared_note", async, lib::Area::Meetings, {"meetingId"}));
    rows.add_event(lib::event_row(live_note));
    rows.add_event(lib::event_row(live_presence));
    rows.add_event(lib::event_row(live_note_compact));
    rows.add_event(lib::event_row(live_note_room_closed));
}

} // namespace zel::shared_note
