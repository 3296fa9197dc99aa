#pragma once
// Operations every folder tree shares (notebook, chats, board folders). They run on the
// connection while the calling store operation holds the store lock, some inside its
// transaction; they open no transaction of their own. Table names come only from the
// fixed constants below, never from input.
#include "storage/documentos.hpp"
#include "storage/error.hpp"
#include "storage/sqlite.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {

// A folder table with the table of the items it holds.
struct ParDeTabelas {
    std::string_view pastas;
    std::string_view itens;
};

inline constexpr std::string_view PASTAS_DO_NOTEBOOK = "notebook_folders";
inline constexpr std::string_view PASTAS_DOS_CHATS = "chat_folders";
inline constexpr std::string_view PASTAS_DOS_BOARDS = "board_folders";
inline constexpr ParDeTabelas ARVORE_DO_NOTEBOOK{PASTAS_DO_NOTEBOOK, "notebook_notes"};
inline constexpr ParDeTabelas ARVORE_DOS_CHATS{PASTAS_DOS_CHATS, "chats"};

// The text without Unicode white space at either end.
std::string aparar(std::string_view text);
// The text up to its first Unicode white space character.
std::string_view primeira_palavra(std::string_view text);

namespace pastas {

// The most ancestors a new parent may be walked through when a folder moves.
inline constexpr int PASSOS_MAXIMOS = 1000;

// True when no id is given or a folder with the id exists.
bool existe(Conn& conn, std::string_view tabela, const std::optional<std::string>& id);
// Every folder, in storage order.
std::vector<Pasta> listar(Conn& conn, std::string_view tabela);
// "not_found" when the given parent does not exist. The name is stored trimmed.
Result<void> criar(Conn& conn, std::string_view tabela, std::string_view id, const std::optional<std::string>& pai,
                   std::string_view nome, std::int64_t agora);
// "not_found" when no folder has the id.
Result<void> renomear(Conn& conn, std::string_view tabela, std::string_view id, std::string_view nome,
                      std::int64_t agora);
// "not_found" for a missing folder or parent; "invalid" for a move into its own sub-tree or
// under a parent with too many ancestors.
Result<void> mover(Conn& conn, std::string_view tabela, std::string_view id, const std::optional<std::string>& pai);
// The id itself, then every folder below it (each once).
std::vector<std::string> descendentes(Conn& conn, std::string_view tabela, std::string_view id);
// Moves an item into a folder of its own tree (none: the top level). "not_found" for a
// missing folder or item.
Result<void> mover_item(Conn& conn, ParDeTabelas par, std::string_view item_id, const std::optional<std::string>& pasta);
// Deletes a folder with every folder below it and every item they hold, each item through
// `delete_item` (which removes what hangs off it too). "not_found" when no folder has the id.
// Runs inside the caller's transaction.
Result<void> delete_tree(Conn& conn, ParDeTabelas par, std::string_view id,
                         const std::function<void(Conn&, std::string_view)>& delete_item);

} // namespace pastas
} // namespace zel::storage
