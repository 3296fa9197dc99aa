// The rows of the meeting catalogue's commands; the bodies live with their operations.
#include "meetings/commands.hpp"

#include "meetings/deletion.hpp"
#include "meetings/editing.hpp"
#include "meetings/joining.hpp"
#include "meetings/listing.hpp"
#include "meetings/note_state.hpp"
#include "meetings/recap_card.hpp"
#include "meetings/room_lookups.hpp"
#include "meetings/search.hpp"
#include "lib/command.hpp"
#include "storage/store.hpp" // complete, so the rows name the store a call lacks by its field

namespace zel::meetings {

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    // Listing and lookups.
    rows.add(command<&list_meetings>("list_meetings", async, lib::Area::Meetings, {"cursor", "filter", "limit"}));
    rows.add(command<&get_meeting>("get_meeting", async, lib::Area::Meetings, {"id"}));
    rows.add(command<&find_meeting_by_event>("find_meeting_by_event", async, lib::Area::Meetings, {"eventId"}));
    rows.add(command<&list_projects>("list_projects", async, lib::Area::Meetings));
    rows.add(command<&meeting_counts>("meeting_counts", async, lib::Area::Meetings));
    // The live room's lookups and costs.
    rows.add(command<&meeting_room>("meeting_room", async, lib::Area::Meetings, {"meetingId"}));
    rows.add(command<&room_presence>("room_presence", async, lib::Area::Meetings, {"meetingId"}));
    rows.add(command<&meeting_cost>("meeting_cost", async, lib::Area::Meetings, {"meetingId"}));
    rows.add(command<&project_cost>("project_cost", async, lib::Area::Meetings, {"projectIds"}));
    // Editing.
    rows.add(command<&set_meeting_project>("set_meeting_project", async, lib::Area::Meetings));
    rows.add(command<&update_meeting>("update_meeting", async, lib::Area::Meetings));
    rows.add(command<&set_enhanced_notes>("set_enhanced_notes", async, lib::Area::Meetings));
    // Joining a live meeting locally.
    rows.add(command<&join_live_meeting>("join_live_meeting", async, lib::Area::Meetings));
    // Presence and the note's local state.
    rows.add(command<&send_presence_update>("send_presence_update", async, lib::Area::Meetings));
    rows.add(command<&save_local_note_state>("save_local_note_state", async, lib::Area::Meetings));
    rows.add(command<&load_local_note_state>("load_local_note_state", async, lib::Area::Meetings, {"meetingId"}));
    // Deletion.
    rows.add(command<&delete_meetings>("delete_meetings", async, lib::Area::Meetings, {"ids"}));
    rows.add(command<&delete_meeting>("delete_meeting", async, lib::Area::Meetings, {"id"}));
    // Search and project statistics.
    rows.add(command<&search_meetings>("search_meetings", async, lib::Area::Meetings, {"query", "limit"}));
    rows.add(command<&project_stats>("project_stats", async, lib::Area::Meetings, {"projectIds"}));
    // The recap card.
    rows.add(command<&meeting_recap_preview>("meeting_recap_preview", async, lib::Area::Meetings, {"meetingId"}));
    rows.add(command<&check_recap_item>("check_recap_item", async, lib::Area::Meetings));
    rows.add(command<&meeting_recap>("meeting_recap", async, lib::Area::Ai, {"meetingId"}));
}

} // namespace zel::meetings
