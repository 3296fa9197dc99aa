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
#include "storage/documentos.hpp"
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

namespace zel::chat::anotacoes {

inline constexpr std::size_t MAX_INDEXED_NOTES = 150;
inline constexpr std::size_t MAX_CONTEXT_NOTES = 3;
inline constexpr std::size_t MAX_BODY_CHARS = 20'000;
inline constexpr std::size_t MAX_PATH_STEPS = 50;

// Folder id → (name, parent id).
using Pastas = std::map<std::string, std::pair<std::string, std::optional<std::string>>, std::less<>>;
Pastas indice_de_pastas(const storage::NotesTree& tree);
// The names from the top of the notebook down to the folder, joined by " / "; empty without a
// folder. A parent that is not in the map starts the path; at most 50 names (loops end there).
std::string caminho(const Pastas& pastas, const std::optional<std::string>& folder_id);

// Lower case (full Unicode) with accents folded, as the store compares without accents.
std::string normalizar(std::string_view text);

// The context sent as `notebook`: {index, notes: [{body, id, path, title}]}. `message`: the
// trimmed message text; `earlier`: the chat's stored messages, oldest first; `note_ids`: the
// notebook notes the search already cited.
storage::Result<lib::Json> contexto(storage::Store& store, std::string_view message,
                                    const std::vector<storage::StoredChatMessage>& earlier,
                                    const std::vector<std::string>& note_ids);

// One complete proposal block of an answer, as the core reads it (byte offsets).
struct Proposta {
    std::size_t inicio = 0; // where the opening marker starts
    std::size_t fim = 0;    // just after the closing marker
    std::string acao;       // trimmed, empty when absent
    std::string titulo;     // trimmed, empty when absent
    std::optional<std::string> id; // absent when missing or empty
    bool operator==(const Proposta&) const = default;
};
// The complete blocks in text order; an unclosed block ends the reading.
std::vector<Proposta> propostas(std::string_view answer);
// The answer with each complete block written "[propôs {acao} a anotação «{titulo}», id X]".
std::string historico(std::string_view answer);

} // namespace zel::chat::anotacoes
