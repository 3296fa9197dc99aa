#pragma once
// Operations every folder tree shares (notebook, chats, board folders). They run on the
// connection while the calling store operation holds the store lock, some inside its
// transaction; they open no transaction of their own. Table names come only from the
// fixed constants below, never from input.
#include "storage/documents.hpp"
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
struct TreeTables {
    std::string_view folders;
    std::string_view items;
};

inline constexpr std::string_view NOTEBOOK_FOLDERS = "notebook_folders";
inline constexpr std::string_view CHAT_FOLDERS = "chat_folders";
inline constexpr std::string_view BOARD_FOLDERS = "board_folders";
inline constexpr TreeTables NOTEBOOK_TREE{NOTEBOOK_FOLDERS, "notebook_notes"};
inline constexpr TreeTables CHAT_TREE{CHAT_FOLDERS, "chats"};

// The text without Unicode white space at either end.
std::string trimmed_text(std::string_view text);
// The text up to its first Unicode white space character.
std::string_view first_word(std::string_view text);

namespace folders {

// The most ancestors a new parent may be walked through when a folder moves.
inline constexpr int MAX_ANCESTORS = 1000;

// True when no id is given or a folder with the id exists.
bool exists(Conn& conn, std::string_view table, const std::optional<std::string>& id);
// Every folder, in storage order.
std::vector<Folder> list(Conn& conn, std::string_view table);
// Cuts every loop of parents among `folders` (a folder that is its own ancestor: rows written
// from outside the program) at the loop's folder with the smallest id, which goes to the top.
// Answers the ids cut.
std::vector<std::string> cut_loops(std::vector<Folder>& folders);
// Cuts the stored table's loops the same way: each folder cut is moved to the top (parent_id
// NULL) with a warning in the log.
void mend_loops(Conn& conn, std::string_view table);
// "not_found" when the given parent does not exist. The name is stored trimmed.
Result<void> create(Conn& conn, std::string_view table, std::string_view id, const std::optional<std::string>& parent,
                    std::string_view name, std::int64_t now);
// "not_found" when no folder has the id.
Result<void> rename(Conn& conn, std::string_view table, std::string_view id, std::string_view name,
                    std::int64_t now);
// "not_found" for a missing folder or parent; "invalid" for a move into its own sub-tree or
// under a parent with too many ancestors.
Result<void> reparent(Conn& conn, std::string_view table, std::string_view id, const std::optional<std::string>& parent);
// The id itself, then every folder below it (each once).
std::vector<std::string> descendants(Conn& conn, std::string_view table, std::string_view id);
// Moves an item into a folder of its own tree (none: the top level). "not_found" for a
// missing folder or item.
Result<void> move_item(Conn& conn, TreeTables tree, std::string_view item_id, const std::optional<std::string>& folder);
// Deletes a folder with every folder below it and every item they hold, each item through
// `delete_item` (which removes what hangs off it too). "not_found" when no folder has the id.
// Runs inside the caller's transaction.
Result<void> delete_tree(Conn& conn, TreeTables tree, std::string_view id,
                         const std::function<void(Conn&, std::string_view)>& delete_item);

} // namespace folders
} // namespace zel::storage
