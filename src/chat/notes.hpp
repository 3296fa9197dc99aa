#pragma once
// What a chat knows of the notebook, and the notes its answers propose.
//
// Every chat request carries a notebook context: a line with every folder path, an index of
// the 150 most recently changed notes ("- id · «title» · path"), and the whole text of at most
// three notes the conversation is most likely about (the note the last answer proposed to
// rewrite, notes named by title in the message, notes the search found).
//
// An answer proposes a note in a fenced block:
//
//   `````zel-anotacao
//   acao: criar            (or "atualizar", with the id of the note to rewrite)
//   id: …
//   titulo: …
//   pasta: Projetos / Portal
//   ---
//   the note's Markdown
//   `````
//
// The core reads the header of each complete block (`propostas`) and, when earlier answers go
// back to the AI as history, writes each block as one bracketed sentence (`historico`).
#include "lib/app_handle.hpp"
#include "storage/documents.hpp"
#include "storage/error.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::chat::notes {

inline constexpr std::size_t MAX_INDEXED_NOTES = 150;
inline constexpr std::size_t MAX_CONTEXT_NOTES = 3;
inline constexpr std::size_t MAX_BODY_CHARS = 20'000;
inline constexpr std::size_t MAX_PATH_STEPS = 50;

// Folder id → (name, parent id).
using FolderIndex = std::map<std::string, std::pair<std::string, std::optional<std::string>>, std::less<>>;
FolderIndex folder_index(const storage::NotesTree& tree);
// The names from the top of the notebook down to the folder, joined by " / "; empty without a
// folder. A parent that is not in the map starts the path; at most 50 names (loops end there).
std::string folder_path(const FolderIndex& folders, const std::optional<std::string>& folder_id);

// Lower case (full Unicode) with accents folded, as the store compares without accents.
std::string normalize(std::string_view text);

// The context sent as `notebook`: {index, notes: [{body, id, path, title}]}. `message`: the
// trimmed message text; `earlier`: the chat's stored messages, oldest first; `note_ids`: the
// notebook notes the search already cited.
storage::Result<lib::Json> context(storage::Store& store, std::string_view message,
                                    const std::vector<storage::StoredChatMessage>& earlier,
                                    const std::vector<std::string>& note_ids);

// One complete proposal block of an answer, as the core reads it (byte offsets).
struct Proposal {
    std::size_t start = 0; // where the opening marker starts
    std::size_t end = 0;    // just after the closing marker
    std::string action;       // trimmed, empty when absent
    std::string title;     // trimmed, empty when absent
    std::optional<std::string> id; // absent when missing or empty
    bool operator==(const Proposal&) const = default;
};
// The complete blocks in text order; an unclosed block ends the reading.
std::vector<Proposal> proposals(std::string_view answer);
// The answer with each complete block written "[propôs {acao} a anotação «{titulo}», id X]".
std::string history(std::string_view answer);

} // namespace zel::chat::notes
