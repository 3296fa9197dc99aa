// The command table, gathered from the features' own rows, and the events they declare.
#include "app/command_table.hpp"

#include "notebook/commands.hpp"
#include "ask/commands.hpp"
#include "copilot/commands.hpp"
#include "minutes/commands.hpp"
#include "audio/commands.hpp"
#include "chat/commands.hpp"
#include "auth/commands.hpp"
#include "backup/commands.hpp"
#include "call/commands.hpp"
#include "meetings/commands.hpp"
#include "directory/commands.hpp"
#include "speakers/commands.hpp"
#include "dictation/commands.hpp"
#include "enhance/commands.hpp"
#include "graph/commands.hpp"
#include "groups/commands.hpp"
#include "links/commands.hpp"
#include "live/commands.hpp"
#include "whiteboard_images/commands.hpp"
#include "local_boards/commands.hpp"
#include "meeting_types/commands.hpp"
#include "meetings/base/events.hpp"
#include "shared_note/commands.hpp"
#include "notifications/commands.hpp"
#include "overlay/commands.hpp"
#include "plugins/commands.hpp"
#include "boards/commands.hpp"
#include "transcription/commands.hpp"
#include "shell/commands.hpp"
#include "suggestions/commands.hpp"
#include "sync/commands.hpp"
#include "transcription/base/commands.hpp"
#include "updater/updater.hpp"
#include "viewer/commands.hpp"
#include "workspace/commands.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>

namespace zel::app {

namespace {

// Builds both tables in one pass: each feature appends its rows to the same CommandRows, then
// commands and events are sorted in place. A new feature needs its add_commands called here, or
// its commands are unknown to the dispatcher and absent from the generated TypeScript.
lib::CommandRows gather() {
    lib::CommandRows rows;
    // The order of these calls does not shape the finished command table, since the sort below
    // arranges rows by area and name.
    shell::add_commands(rows);
    links::add_commands(rows);
    overlay::add_commands(rows);
    notifications::add_commands(rows);
    audio::add_commands(rows);
    call::add_commands(rows);
    auth::add_commands(rows);
    graph::add_commands(rows);
    groups::add_commands(rows);
    meeting_types::add_commands(rows);
    meetings::add_commands(rows);
    suggestions::add_commands(rows);
    live::add_commands(rows);
    shared_note::add_commands(rows);
    workspace::add_commands(rows);
    directory::add_commands(rows);
    speakers::add_commands(rows);
    transcription::add_commands(rows);
    transcription::add_recording_commands(rows);
    sync::add_commands(rows);
    notebook::add_commands(rows);
    chat::add_commands(rows);
    backup::add_commands(rows);
    dictation::add_commands(rows);
    viewer::add_commands(rows);
    enhance::add_commands(rows);
    ask::add_commands(rows);
    copilot::add_commands(rows);
    minutes::add_commands(rows);
    boards::add_commands(rows);
    plugins::add_commands(rows);
    whiteboard_images::add_commands(rows);
    local_boards::add_commands(rows);
    // Added before the sorting, like the updater's event below, so that both take their place by
    // name among the features' events.
    rows.add_event(lib::event_row(meetings::meetings_changed));
    // The updater's calls are rows of the window shell's services (updater::service_rows); its
    // event is typed here.
    rows.add_event(lib::EventRow{updater::progress_event.name, nullptr, updater::progress_payload_ts});

    auto& table = rows.rows();
    // Compares area first and name second: a row of area "a" named "z" comes before one of area
    // "b" named "c".
    std::stable_sort(table.begin(), table.end(), [](const Command& a, const Command& b) {
        return std::tie(a.area, a.name) < std::tie(b.area, b.name);
    });
    for (std::size_t i = 1; i < table.size(); ++i)
        if (table[i].name == table[i - 1].name) throw std::logic_error("comando declarado duas vezes");
    auto& events = rows.events();
    // Events have no area, so the name alone orders them; equal names would keep the order in
    // which they were added.
    std::stable_sort(events.begin(), events.end(),
                     [](const lib::EventRow& a, const lib::EventRow& b) { return a.name < b.name; });
    return rows;
}

// The rows are gathered on the first call, and the language makes that initialisation run once
// even when threads race for it. If gather throws, nothing is kept and the next call tries again.
// The command index in the dispatcher is built once over this table, so the rows must not be
// changed after they are handed out.
lib::CommandRows& gathered() {
    static lib::CommandRows rows = gather();
    return rows;
}

} // namespace

// Returns a reference into the static rows, so callers may keep pointers to a Command for as long
// as the program runs.
const std::vector<Command>& command_table() { return gathered().rows(); }

// Shares the single gathering with command_table: whichever is called first builds both.
const std::vector<lib::EventRow>& event_table() { return gathered().events(); }

} // namespace zel::app
