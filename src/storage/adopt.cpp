// Adoption of the server's id for a meeting recorded here: the meeting and everything
// stored under its id are re-keyed in one transaction.
#include "storage/meetings.hpp"

#include "storage/meeting_rows.hpp"
#include "storage/schema.hpp"

namespace zel::storage {

Result<void> Meetings::adopt_id(const std::string& current_id, const std::string& new_id) {
    return transaction([&](Conn& c) -> Result<void> {
        // The new id must be free, and the meeting must exist: otherwise nothing changes
        // (a re-key of child rows without their meeting would strand them).
        if (c.exists("SELECT 1 FROM meetings WHERE id = ?1", new_id)) return StorageError::NotFound;
        if (!c.exists("SELECT 1 FROM meetings WHERE id = ?1", current_id)) return StorageError::NotFound;

        for (const auto table : MEETING_TABLES) {
            c.run("UPDATE " + std::string(table) + " SET meeting_id = ?2 WHERE meeting_id = ?1", current_id, new_id);
        }
        c.run("UPDATE whiteboard_files SET whiteboard_id = ?3 || ?2 WHERE whiteboard_id = ?3 || ?1", current_id,
              new_id, NOTE_BOARD_PREFIX);

        // The search documents of the notes follow the meeting, so a search never names
        // the old id. Documents left under the new id by an earlier failure are dropped
        // first, as the meeting insert trigger does.
        c.run("DELETE FROM busca_documentos WHERE rowid IN"
              " (SELECT id FROM busca_ids WHERE tipo IN ('notes', 'shared') AND ref_id = ?1)",
              new_id);
        c.run("DELETE FROM busca_ids WHERE tipo IN ('notes', 'shared') AND ref_id = ?1", new_id);
        c.run("UPDATE busca_ids SET ref_id = ?2 WHERE tipo IN ('notes', 'shared') AND ref_id = ?1", current_id,
              new_id);
        // Board hits are reported under the meeting that owns the board.
        c.run("UPDATE whiteboard_snapshots SET owner_id = ?2 WHERE owner_kind IN ('notes', 'shared') AND owner_id = ?1",
              current_id, new_id);

        if (c.run("UPDATE meetings SET id = ?2 WHERE id = ?1", current_id, new_id) != 1) return StorageError::NotFound;
        return {};
    });
}

} // namespace zel::storage
