// Command bodies of the shared note. None fails with a code of its own: an answer of null,
// false or `respondeu` false says the room or the server could not be used.
#include "nota/commands.hpp"

#include "lib/command.hpp"
#include "meetings/common.hpp"
#include "nota/events.hpp"
#include "nota/nota.hpp"

namespace zel::nota {

namespace {

using boost::asio::awaitable;
using lib::Json;

// What `load_shared_note` answers.
struct SharedNoteOpening {
    // Tells a server that answered with no note stored (true, no update) from one that gave no
    // usable answer (false, no update).
    bool respondeu = false;
    std::optional<std::string> update;
};
constexpr auto describe(json::Tag<SharedNoteOpening>) {
    return json::record<SharedNoteOpening>("SharedNoteOpening",
                                           json::required("respondeu", &SharedNoteOpening::respondeu),
                                           json::optional("update", &SharedNoteOpening::update));
}

// Answers the id of the room that carries the note, or null when it can't be followed. A room also
// comes back when this machine's recording carries the note, and then no follow is stored for it.
awaitable<lib::Outcome<std::optional<std::string>>> watch_shared_note(lib::AppHandle app, std::string meeting_id) {
    co_return co_await acompanhar(app, std::move(meeting_id));
}

// Succeeds even when nothing is being followed, so the interface may call it more than once.
awaitable<lib::Outcome<void>> unwatch_shared_note(lib::AppHandle app) {
    parar(app);
    co_return lib::Outcome<void>{};
}

awaitable<lib::Outcome<bool>> send_note_update(lib::AppHandle app, std::string meeting_id, std::string update,
                                               std::optional<bool> snapshot) {
    Json message = Json::object();
    message["type"] = "note";
    message["update"] = std::move(update);
    // The key is written in every message; an absent argument goes out as false.
    message["snapshot"] = snapshot.value_or(false);
    co_return meetings::para_a_sala_de(app, meeting_id, message);
}

awaitable<lib::Outcome<SharedNoteOpening>> load_shared_note(lib::AppHandle app, std::string sala) {
    auto opening = co_await baixar(app, std::move(sala));
    co_return SharedNoteOpening{opening.respondeu, std::move(opening.update)};
}

// Null means the note was not saved. Otherwise the text is what the server is known to hold, which
// may differ from the `update` passed in, so the caller should go on from the answer.
awaitable<lib::Outcome<std::optional<std::string>>> save_shared_note(lib::AppHandle app, std::string sala,
                                                                     std::string update) {
    co_return co_await guardar(app, std::move(sala), std::move(update));
}

// Closing counts only for the meeting noted as open; a late close of another one changes nothing.
awaitable<lib::Outcome<void>> shared_note_screen(lib::AppHandle app, std::string meeting_id, bool open) {
    if (open) tela_abriu(app, meeting_id);
    else tela_fechou(app, meeting_id);
    co_return lib::Outcome<void>{};
}

} // namespace

// The names in braces label the parameters after `app`, in the order the function declares them,
// so reordering parameters means reordering names. The interface says "liveMeetingId" where the
// functions say `sala`.
void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&load_shared_note>("load_shared_note", async, 5, {"liveMeetingId"}));
    rows.add(command<&save_shared_note>("save_shared_note", async, 5, {"liveMeetingId", "update"}));
    rows.add(command<&send_note_update>("send_note_update", async, 5, {"meetingId", "update", "snapshot"}));
    rows.add(command<&shared_note_screen>("shared_note_screen", async, 5, {"meetingId", "open"}));
    rows.add(command<&unwatch_shared_note>("unwatch_shared_note", async, 5));
    rows.add(command<&watch_shared_note>("watch_shared_note", async, 5, {"meetingId"}));
    rows.add_event(lib::event_row(live_note));
    rows.add_event(lib::event_row(live_presence));
    rows.add_event(lib::event_row(live_note_compact));
    rows.add_event(lib::event_row(live_note_room_closed));
}

} // namespace zel::nota
