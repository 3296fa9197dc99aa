#pragma once
// Boards kept in the local store (whiteboards, kanbans, their images and snapshots):
// the scan of board blocks in note texts and the clean-up of the boards a deleted note
// or meeting held. Both clean-ups run inside the caller's transaction.
#include "storage/sqlite.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zel::storage::lousas {

// One board block found in a note's text: kind "kanban" or "lousa" and the board id.
struct Bloco {
    std::string kind;
    std::string id;
    bool operator==(const Bloco&) const = default;
};

// The board blocks of a Markdown text in order of appearance, each id once. A block is an
// opening fence line ("```kanban" or "```lousa", surrounding white space allowed) followed
// directly by its id line ("id: <id>" for a kanban, the id as first word for a whiteboard);
// ids are 8 to 64 ASCII letters and digits.
std::vector<Bloco> blocos_no_texto(std::string_view texto);

// The owner id under which a notebook note's images are stored.
inline constexpr std::string_view DONO_NOTA_DO_NOTEBOOK = "nota:notebook:";

// Removes the whiteboards, kanbans, snapshots and board images that belonged to the
// notebook note: the boards its body names and the whiteboards whose snapshot it owns,
// except any board that another note or meeting still names. Call before the note row goes.
void apagar_boards_da_nota(Conn& conn, std::string_view nota_id);

// The same for a meeting, over its own and its shared notes and the snapshots it owns
// ("notes" and "shared"). Call inside the meeting delete's transaction, before the
// meeting row goes (it reads the meeting's notes).
void apagar_boards_da_reuniao(Conn& conn, std::string_view meeting_id);

} // namespace zel::storage::lousas
