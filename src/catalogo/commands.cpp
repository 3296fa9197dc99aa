// The rows of the meeting catalogue's commands; the bodies live with their operations.
#include "catalogo/commands.hpp"

#include "catalogo/deletion.hpp"
#include "catalogo/editing.hpp"
#include "catalogo/joining.hpp"
#include "catalogo/listing.hpp"
#include "catalogo/note_state.hpp"
#include "catalogo/recap.hpp"
#include "catalogo/room_lookups.hpp"
#include "catalogo/search.hpp"
#include "lib/command.hpp"
#include "storage/store.hpp" // complete, so the rows name the store a call lacks by its field

namespace zel::catalogo {

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    // Listing and lookups.
    rows.add(command<&list_meetings>("list_meetings", async, 5, {"cursor", "filter", "limit"}));
    rows.add(command<&get_meeting>("get_meeting", async, 5, {"id"}));
    rows.add(command<&find_meeting_by_event>("find_meeting_by_event", async, 5, {"eventId"}));
    rows.add(command<&list_projects>("list_projects", async, 5));
    rows.add(command<&meeting_counts>("meeting_counts", async, 5));
    // The live room's lookups and costs.
    rows.add(command<&meeting_room>("meeting_room", async, 5, {"meetingId"}));
    rows.add(command<&room_presence>("room_presence", async, 5, {"meetingId"}));
    rows.add(command<&meeting_cost>("meeting_cost", async, 5, {"meetingId"}));
    rows.add(command<&project_cost>("project_cost", async, 5, {"projectIds"}));
    // Editing.
    rows.add(command<&set_meeting_project>("set_meeting_project", async, 5, {"meetingId", "projectId"}));
    rows.add(command<&update_meeting>("update_meeting", async, 5, {"id", "title", "notes", "sharedNotes"}));
    rows.add(command<&set_enhanced_notes>("set_enhanced_notes", async, 5, {"id", "text", "baseAtMs"}));
    // Joining a live meeting locally.
    rows.add(command<&join_live_meeting>(
        "join_live_meeting", async, 5,
        {"liveMeetingId", "title", "projectId", "meetingTypeId", "calendarEventId", "meetingKey"}));
    // Presence and the note's local state.
    rows.add(command<&send_presence_update>("send_presence_update", async, 5, {"meetingId", "state"}));
    rows.add(command<&save_local_note_state>("save_local_note_state", async, 5, {"meetingId", "state"}));
    rows.add(command<&load_local_note_state>("load_local_note_state", async, 5, {"meetingId"}));
    // Deletion.
    rows.add(command<&delete_meetings>("delete_meetings", async, 5, {"ids"}));
    rows.add(command<&delete_meeting>("delete_meeting", async, 5, {"id"}));
    // Search and project statistics.
    rows.add(command<&search_meetings>("search_meetings", async, 5, {"query", "limit"}));
    rows.add(command<&project_stats>("project_stats", async, 5, {"projectIds"}));
    // The recap card.
    rows.add(command<&meeting_recap_preview>("meeting_recap_preview", async, 5, {"meetingId"}));
    rows.add(command<&check_recap_item>("check_recap_item", async, 5, {"meetingId", "text", "done"}));
}

} // namespace zel::catalogo
