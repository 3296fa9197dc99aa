// The folder-tree operations shared by the notebook, the chats and the board folders.
#include "storage/folders.hpp"

#include "lib/log.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace zel::storage {

namespace {

// SQL parameters can stand for values but not for table names, so the name is spliced into the
// text. `table` must therefore be a fixed name chosen by the program, while ids and folder names
// go through ?1, ?2 and so on.
std::string with_table(std::string_view before, std::string_view table, std::string_view after) {
    std::string sql;
    sql.reserve(before.size() + table.size() + after.size());
    sql.append(before).append(table).append(after);
    return sql;
}

} // namespace

std::string trimmed_text(std::string_view text) { return std::string(lib::trim(text)); }

// The result is a view into `text` and lives only as long as it does. Text that starts with a
// space gives an empty word.
std::string_view first_word(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // `next_char` moves `i` past the character it reads, so its start is kept to cut before
        // the space: in "ata geral" the space starts at 3 and the result is "ata".
        std::size_t before = i;
        if (lib::utf8::is_space(lib::utf8::next_char(text, i))) return text.substr(0, before);
    }
    return text;
}

namespace folders {

bool exists(Conn& conn, std::string_view table, const std::optional<std::string>& id) {
    // No id stands for the top of the tree, a place that is always there. This lets `create`,
    // `reparent` and `move_item` check an optional destination with one call.
    if (!id) return true;
    return conn.exists(with_table("SELECT 1 FROM ", table, " WHERE id = ?1"), *id);
}

std::vector<Folder> list(Conn& conn, std::string_view table) {
    auto st = conn.prepare(with_table("SELECT id, parent_id, name, created_at_ms, updated_at_ms FROM ", table, ""));
    std::vector<Folder> out;
    while (st.step()) {
        out.push_back({st.text(0), st.opt_text(1), st.text(2), st.int64(3), st.int64(4)});
    }
    return out;
}

// Changes only the given list and returns the ids it moved to the top; `mend_loops` writes them to
// the table.
std::vector<std::string> cut_loops(std::vector<Folder>& folders) {
    // The keys are views of the folders' own ids and the values point into the vector, so neither
    // the ids nor the vector's size may change during the walk. Only `parent_id` is reset.
    std::unordered_map<std::string_view, Folder*> by_id;
    for (auto& f : folders) by_id.emplace(f.id, &f);
    auto parent_of = [&](const Folder& f) -> Folder* {
        if (!f.parent_id) return nullptr;
        auto it = by_id.find(*f.parent_id);
        // A parent that is not in the list ends the walk like the top does.
        return it == by_id.end() ? nullptr : it->second;
    };
    // Each folder is walked up once: a walk stops at the top, at a folder already judged, or
    // back on its own path (a loop).
    enum class Seen { Not, OnPath, Judged };
    // `Not` must stay the first enumerator: `seen[at]` inserts a zero value for a folder met for
    // the first time.
    std::unordered_map<const Folder*, Seen> seen;
    std::vector<std::string> cut;
    std::vector<Folder*> path;
    for (auto& start : folders) {
        path.clear();
        Folder* at = &start;
        while (at && seen[at] == Seen::Not) {
            seen[at] = Seen::OnPath;
            path.push_back(at);
            at = parent_of(*at);
        }
        if (at && seen[at] == Seen::OnPath) {
            // The path may lead into the loop from outside, so only the part from `at` on is the
            // loop. With a under b, b under c and c under b, the path is a, b, c and `at` is b;
            // the loop is b, c, and b goes to the top while a stays under it.
            auto first = std::find(path.begin(), path.end(), at);
            // Taking the smallest id makes the cut the same whatever order the rows came in.
            Folder* lowest = *std::min_element(first, path.end(), [](const Folder* a, const Folder* b) { return a->id < b->id; });
            lowest->parent_id.reset();
            cut.push_back(lowest->id);
        }
        for (Folder* p : path) seen[p] = Seen::Judged;
    }
    return cut;
}

void mend_loops(Conn& conn, std::string_view table) {
    auto folders = list(conn, table);
    for (const auto& id : cut_loops(folders)) {
        conn.run(with_table("UPDATE ", table, " SET parent_id = NULL WHERE id = ?1"), id);
        log::warn("storage", "pasta em ciclo foi para a raiz", {{"tabela", std::string(table)}, {"pasta", id}});
    }
}

Result<void> create(Conn& conn, std::string_view table, std::string_view id, const std::optional<std::string>& parent,
                    std::string_view name, std::int64_t now) {
    if (!exists(conn, table, parent)) return StorageError::NotFound;
    // ?4 is bound once and fills both times, so a new folder starts with equal creation and update
    // times.
    conn.run(with_table("INSERT INTO ", table,
                        " (id, parent_id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?4)"),
             id, parent, trimmed_text(name), now);
    return {};
}

Result<void> rename(Conn& conn, std::string_view table, std::string_view id, std::string_view name,
                    std::int64_t now) {
    auto changed = conn.run(with_table("UPDATE ", table, " SET name = ?2, updated_at_ms = ?3 WHERE id = ?1"), id,
                            trimmed_text(name), now);
    if (changed == 0) return StorageError::NotFound;
    return {};
}

Result<void> reparent(Conn& conn, std::string_view table, std::string_view id, const std::optional<std::string>& parent) {
    if (!exists(conn, table, std::string(id))) return StorageError::NotFound;
    if (!exists(conn, table, parent)) return StorageError::NotFound;
    // A move to the top cannot close a loop, so only a real parent needs the walk.
    if (parent) {
        auto read_parent = conn.prepare(with_table("SELECT parent_id FROM ", table, " WHERE id = ?1"));
        std::optional<std::string> current = parent;
        bool reached_top = false;
        // Climbs from the new parent. With c under b and b under a, moving a under c visits c, b,
        // then a, and is refused. The bound ends the walk if the stored tree already has a loop; a
        // chain of `MAX_ANCESTORS` folders or more is refused too, since seeing the top takes one
        // more step.
        for (int step = 0; step < MAX_ANCESTORS; ++step) {
            if (!current) {
                reached_top = true;
                break;
            }
            if (*current == id) return StorageError::Invalid;
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            read_parent.reset().clear_bindings();
            read_parent.bind(1, *current);
            current = read_parent.step() ? read_parent.opt_text(0) : std::nullopt;
        }
        if (!reached_top) return StorageError::Invalid;
    }
    conn.run(with_table("UPDATE ", table, " SET parent_id = ?2 WHERE id = ?1"), id, parent);
    return {};
}

std::vector<std::string> descendants(Conn& conn, std::string_view table, std::string_view id) {
    // UNION drops ids already found, so the recursion ends even on a loop; UNION ALL would not.
    // The result includes `id` itself, even when no such folder exists.
    auto st = conn.query(with_table("WITH RECURSIVE arvore(id) AS (SELECT ?1 UNION SELECT f.id FROM ", table,
                                    " f JOIN arvore a ON f.parent_id = a.id) SELECT id FROM arvore"),
                         id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

Result<void> move_item(Conn& conn, TreeTables tree, std::string_view item_id, const std::optional<std::string>& folder) {
    if (!exists(conn, tree.folders, folder)) return StorageError::NotFound;
    auto changed = conn.run(with_table("UPDATE ", tree.items, " SET folder_id = ?2 WHERE id = ?1"), item_id, folder);
    if (changed == 0) return StorageError::NotFound;
    return {};
}

Result<void> delete_tree(Conn& conn, TreeTables tree, std::string_view id,
                         const std::function<void(Conn&, std::string_view)>& delete_item) {
    // Needed because `descendants` would return an unknown id as if it were a folder. No
    // transaction is opened here, so the caller must hold one for the deletion to be all or
    // nothing.
    if (!exists(conn, tree.folders, std::string(id))) return StorageError::NotFound;
    const auto items_of = with_table("SELECT id FROM ", tree.items, " WHERE folder_id = ?1");
    const auto delete_folder = with_table("DELETE FROM ", tree.folders, " WHERE id = ?1");
    for (const auto& folder : descendants(conn, tree.folders, id)) {
        // The ids are collected and the query is closed before anything is deleted, because
        // `delete_item` may change the table being read.
        std::vector<std::string> items;
        {
            auto st = conn.query(items_of, folder);
            while (st.step()) items.push_back(st.text(0));
        }
        for (const auto& item : items) delete_item(conn, item);
        conn.run(delete_folder, folder);
    }
    return {};
}

} // namespace folders
} // namespace zel::storage
