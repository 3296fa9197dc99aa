// Plug-ins' private key/value data with its quota, and the notebook notes plug-ins create,
// update and are granted.
#include "storage/folders.hpp"
#include "storage/schema.hpp"
#include "storage/plugin_data.hpp"
#include "storage/text.hpp"

#include <limits>

namespace zel::storage {

// Gives each plug-in its own key space in plugin_dados and decides which notebook notes it may
// read or change. Saving a new note records the plug-in as its creator in plugin_notas, and
// granting adds a row to plugin_notas_lidas; reading accepts either row, updating requires the
// first. Operations that check before they write do both inside one transaction. Refusals that are
// part of normal use come back as values, false for a full quota and an empty optional for an
// unreadable note, apart from storage errors.
Result<std::optional<std::string>> PluginData::read_plugin_data(std::string_view plugin, std::string_view key) {
    return read([&](Conn& c) -> std::optional<std::string> {
        auto st = c.query("SELECT valor FROM plugin_dados WHERE plugin = ?1 AND chave = ?2", plugin, key);
        if (!st.step()) return std::nullopt;
        return st.text(0);
    });
}

// The limits apply to the state after the write: the other keys' total plus this value, and the
// other keys' count plus this key. A value that brings the total exactly to byte_limit is
// accepted. The return value does not tell a new key from an overwritten one.
Result<bool> PluginData::write_plugin_data(std::string_view plugin, std::string_view key, std::string_view value,
                                        std::uint64_t byte_limit, std::uint64_t key_limit) {
    auto now = now_ms();
    return transaction([&](Conn& c) -> Result<bool> {
        std::uint64_t bytes = 0;
        std::uint64_t keys = 0;
        {
            // The row being replaced is excluded so that its old size is not counted twice.
            // Without the cast, length would count characters, and accented text would measure
            // smaller than value.size(). The aggregate yields one row even when nothing matches,
            // so the step below needs no check.
            auto st = c.query("SELECT COALESCE(SUM(length(CAST(valor AS BLOB))), 0), COUNT(*) FROM plugin_dados "
                              "WHERE plugin = ?1 AND chave <> ?2",
                              plugin, key);
            st.step();
            bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.int64(0)));
            keys = static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.int64(1)));
        }
        constexpr auto most = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t added = value.size();
        // The comparison is made before adding because unsigned addition wraps. For example, if
        // other keys hold 900 bytes and the limit is 1000, a value of 100 passes and one of 101
        // does not.
        std::uint64_t total = bytes > most - added ? most : bytes + added;
        // A refusal writes nothing.
        if (total > byte_limit || keys >= key_limit) return false;
        c.run("INSERT INTO plugin_dados (plugin, chave, valor, updated_at_ms) VALUES (?1, ?2, ?3, ?4) "
              "ON CONFLICT(plugin, chave) DO UPDATE SET valor = excluded.valor, updated_at_ms = excluded.updated_at_ms",
              plugin, key, value, now);
        return true;
    });
}

// Removing an absent key is not an error, so a caller can repeat the call.
Result<void> PluginData::delete_plugin_data(std::string_view plugin, std::string_view key) {
    return with_conn(
        [&](Conn& c) { c.run("DELETE FROM plugin_dados WHERE plugin = ?1 AND chave = ?2", plugin, key); });
}

Result<std::vector<std::string>> PluginData::list_plugin_data(std::string_view plugin, std::string_view prefix) {
    // An exact comparison of the key's first characters: LIKE would read "_" and "%" in
    // the prefix as wildcards.
    return read([&](Conn& c) {
        // The prefix "a_" finds "a_1" but not "ab1". Both length and substr count characters here,
        // so a prefix with accented letters is compared whole.
        auto st = c.query("SELECT chave FROM plugin_dados WHERE plugin = ?1 AND substr(chave, 1, length(?2)) = ?2 "
                          "ORDER BY chave",
                          plugin, prefix);
        std::vector<std::string> out;
        while (st.step()) out.push_back(st.text(0));
        return out;
    });
}

Result<std::optional<NotebookNote>> PluginData::read_plugin_note(std::string_view plugin, std::string_view note_id) {
    return read([&](Conn& c) -> std::optional<NotebookNote> {
        // plugin_created_note looks in plugin_notas, the table save_plugin_note fills, while the
        // second test looks in plugin_notas_lidas, filled by grant_plugin_notes.
        bool allowed = plugin_created_note(c, plugin, note_id) ||
                    c.exists("SELECT 1 FROM plugin_notas_lidas WHERE plugin = ?1 AND nota_id = ?2", plugin, note_id);
        if (!allowed) return std::nullopt;
        auto st = c.query(
            "SELECT id, folder_id, title, body, created_at_ms, updated_at_ms FROM notebook_notes WHERE id = ?1",
            note_id);
        // Neither table is tied to notebook_notes by a foreign key, so a permission row can
        // outlive its note.
        if (!st.step()) return std::nullopt;
        return NotebookNote{st.text(0), st.opt_text(1), st.text(2), st.text(3), st.int64(4), st.int64(5)};
    });
}

// Either rewrites the plug-in's own note or creates one along with any missing folders. Passing
// the id of a note that was only granted creates a separate note under new_id and leaves the
// granted one untouched. Folders, note and creator row share one transaction and one timestamp.
Result<SavedNote> PluginData::save_plugin_note(std::string_view plugin, const std::vector<std::string>& path,
                                            std::string_view title, std::string_view text,
                                            const std::optional<std::string>& note_id, std::string_view new_id,
                                            const std::function<std::string()>& new_folder_id) {
    auto now = now_ms();
    return transaction([&](Conn& c) -> Result<SavedNote> {
        // 1. A note this plug-in created and that still exists is updated in place.
        if (note_id && plugin_created_note(c, plugin, *note_id) &&
            c.exists("SELECT 1 FROM notebook_notes WHERE id = ?1", *note_id)) {
            c.run("UPDATE notebook_notes SET title = ?2, body = ?3, updated_at_ms = ?4 WHERE id = ?1", *note_id,
                  trimmed_text(title), text, now);
            return SavedNote{*note_id, false};
        }
        // 2-3. Otherwise a new note, in the folder path resolved from the root (folders
        // matched by name without case or accents, created when missing).
        auto existing = folders::list(c, NOTEBOOK_FOLDERS);
        std::vector<Folder> created;
        std::optional<std::string> current;
        // Compares parents as well as names, so a folder with the same name elsewhere in the tree
        // is not taken. It reads current at the time of the call, so each lookup happens one level
        // below the last folder reached.
        auto find_folder = [&](const std::vector<Folder>& folders, const std::string& folded) -> const Folder* {
            for (const auto& p : folders) {
                if (p.parent_id == current && lower_unaccented(p.name) == folded) return &p;
            }
            return nullptr;
        };
        for (const auto& raw : path) {
            // The trimmed name is used both for matching and for storing, so spaces around a path
            // element do not lead to a second folder.
            auto name = trimmed_text(raw);
            auto folded = lower_unaccented(name);
            const Folder* found = find_folder(existing, folded);
            if (!found) found = find_folder(created, folded);
            if (found) {
                current = found->id;
                continue;
            }
            Folder folder{new_folder_id(), current, name, now, now};
            c.run("INSERT INTO notebook_folders (id, parent_id, name, created_at_ms, updated_at_ms) "
                  "VALUES (?1, ?2, ?3, ?4, ?4)",
                  folder.id, folder.parent_id, folder.name, now);
            // Must come before the move, after which folder.id can no longer be relied on. The
            // next name in the path is then looked up under this folder.
            current = folder.id;
            created.push_back(std::move(folder));
        }
        // 4-5. The note, and the record that this plug-in created it.
        c.run("INSERT INTO notebook_notes (id, folder_id, title, body, created_at_ms, updated_at_ms) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
              new_id, current, trimmed_text(title), text, now);
        // This row is what lets a later save with the same id update the note instead of creating
        // another.
        c.run("INSERT OR REPLACE INTO plugin_notas (plugin, nota_id, created_at_ms) VALUES (?1, ?2, ?3)", plugin,
              new_id, now);
        return SavedNote{std::string(new_id), true};
    });
}

// Returns id and title for the requested notes that exist, in the order asked for, and passes over
// the rest without an error.
Result<std::vector<GrantedNote>> PluginData::grant_plugin_notes(std::string_view plugin,
                                                              const std::vector<std::string>& note_ids) {
    auto now = now_ms();
    return transaction([&](Conn& c) {
        std::vector<GrantedNote> out;
        for (const auto& id : note_ids) {
            std::optional<std::string> title;
            {
                auto st = c.query("SELECT title FROM notebook_notes WHERE id = ?1", id);
                if (st.step()) title = st.text(0);
            }
            if (!title) continue;
            // The primary key is plugin and nota_id, so granting again adds no row and keeps the
            // first time. Asking for n1, n1 stores one row but returns two entries.
            c.run("INSERT OR IGNORE INTO plugin_notas_lidas (plugin, nota_id, created_at_ms) VALUES (?1, ?2, ?3)",
                  plugin, id, now);
            out.push_back({id, std::move(*title)});
        }
        return out;
    });
}

} // namespace zel::storage
