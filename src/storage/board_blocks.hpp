#pragma once
// Boards kept in the local store (whiteboards, kanbans, their images and snapshots):
// the scan of board blocks in note texts and the clean-up of the boards a deleted note
// or meeting held. Both clean-ups run inside the caller's transaction.
#include "storage/sqlite.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {

// One board block found in a note's text: kind "kanban" or "lousa" and the board id.
struct BoardBlock {
    std::string kind;
    std::string id;
    bool operator==(const BoardBlock&) const = default;
};

// The board blocks of a Markdown text in order of appearance, each id once. A block is an
// opening fence line ("```kanban" or "```lousa", surrounding white space allowed) followed
// directly by its id line ("id: <id>" for a kanban, the id as first word for a whiteboard);
// ids are 8 to 64 ASCII letters and digits.
std::vector<BoardBlock> board_blocks_in(std::string_view text);

// The owner id under which a notebook note's images are stored.
inline constexpr std::string_view NOTEBOOK_NOTE_OWNER = "nota:notebook:";

// Removes the whiteboards, kanbans, snapshots and board images that belonged to the
// notebook note: the boards its body names and the whiteboards whose snapshot it owns,
// except any board that another note or meeting still names. Call before the note row goes.
void delete_boards_of_note(Conn& conn, std::string_view note_id);

// The same for a meeting, over its own and its shared notes and the snapshots it owns
// ("notes" and "shared"). Call inside the meeting delete's transaction, before the
// meeting row goes (it reads the meeting's notes).
void delete_boards_of_meeting(Conn& conn, std::string_view meeting_id);

} // namespace zel::storage
