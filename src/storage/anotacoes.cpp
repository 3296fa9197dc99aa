// The notebook: its folder tree and notes, and the indexes of meeting notes and of the
// boards embedded in them.
#include "storage/lousas.hpp"
#include "storage/pastas.hpp"
#include "storage/anotacoes.hpp"

namespace zel::storage {

namespace {

// Removes one note with its images and the boards only it held (inside a transaction).
void apagar_nota(Conn& c, std::string_view id) {
    // Runs while the note's row still exists: the call gets only the id, not the body, so the row
    // is deleted last.
    lousas::apagar_boards_da_nota(c, id);
    // Image rows are keyed by a prefix followed by the note's id, never by the bare id, so the key
    // is joined in SQL. Here ?1 is the id and ?2 the prefix, the reverse of the order in which
    // they are joined.
    c.run("DELETE FROM whiteboard_files WHERE whiteboard_id = ?2 || ?1", id, lousas::DONO_NOTA_DO_NOTEBOOK);
    c.run("DELETE FROM notebook_notes WHERE id = ?1", id);
}

} // namespace

// Folders and notes are read in one callback and returned as two flat lists; a note points to its
// folder through folder_id, which may be empty. Bodies are left out, as note_get gives them one at
// a time. The notes query sets no order, so callers can't rely on one.
Result<NotesTree> Notebook::notes_tree() {
    return read([&](Conn& c) {
        NotesTree out;
        out.folders = pastas::listar(c, PASTAS_DO_NOTEBOOK);
        auto st = c.prepare("SELECT id, folder_id, title, created_at_ms, updated_at_ms FROM notebook_notes");
        while (st.step()) out.notes.push_back({st.text(0), st.opt_text(1), st.text(2), st.int64(3), st.int64(4)});
        return out;
    });
}

Result<NotebookNote> Notebook::note_get(std::string_view id) {
    return read([&](Conn& c) -> Result<NotebookNote> {
        auto st = c.query(
            "SELECT id, folder_id, title, body, created_at_ms, updated_at_ms FROM notebook_notes WHERE id = ?1", id);
        if (!st.step()) return StorageError::NotFound;
        // The fields are filled by position, so the SELECT list and this list must change
        // together.
        return NotebookNote{st.text(0), st.opt_text(1), st.text(2), st.text(3), st.int64(4), st.int64(5)};
    });
}

Result<void> Notebook::note_create(std::string_view id, const std::optional<std::string>& folder_id,
                                std::string_view title) {
    auto agora = now_ms();
    return with_conn([&](Conn& c) -> Result<void> {
        // Checked on the same connection just before the insert: an unknown folder gives NotFound
        // and no note is written.
        if (!pastas::existe(c, PASTAS_DO_NOTEBOOK, folder_id)) return StorageError::NotFound;
        // ?4 is used twice, so a new note starts with equal creation and update times, and with an
        // empty body.
        c.run("INSERT INTO notebook_notes (id, folder_id, title, body, created_at_ms, updated_at_ms) "
              "VALUES (?1, ?2, ?3, '', ?4, ?4)",
              id, folder_id, aparar(title), agora);
        return {};
    });
}

Result<void> Notebook::note_update(NoteField field, std::string_view id, std::string_view text) {
    // Both statements number their parameters alike (?1 id, ?2 text, ?3 time), so the single run
    // below serves either. A field other than Title writes the body.
    std::string_view sql = field == NoteField::Title
                               ? "UPDATE notebook_notes SET title = ?2, updated_at_ms = ?3 WHERE id = ?1"
                               : "UPDATE notebook_notes SET body = ?2, updated_at_ms = ?3 WHERE id = ?1";
    auto agora = now_ms();
    return with_conn([&](Conn& c) -> Result<void> {
        // The count is of rows matched by the id, so 0 means there is no such note; saving an
        // unchanged text still succeeds.
        if (c.run(sql, id, text, agora) == 0) return StorageError::NotFound;
        return {};
    });
}

Result<void> Notebook::note_move(std::string_view id, const std::optional<std::string>& folder_id) {
    return with_conn([&](Conn& c) { return pastas::mover_item(c, ARVORE_DO_NOTEBOOK, id, folder_id); });
}

Result<void> Notebook::note_delete(std::string_view id) {
    // One transaction: a wrong id changes nothing, and a failure leaves the note whole.
    return transaction([&](Conn& c) -> Result<void> {
        // apagar_nota reports nothing back, so without this check a wrong id would look like a
        // successful delete.
        if (!c.exists("SELECT 1 FROM notebook_notes WHERE id = ?1", id)) return StorageError::NotFound;
        apagar_nota(c, id);
        return {};
    });
}

Result<void> Notebook::note_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                       std::string_view name) {
    auto agora = now_ms();
    return with_conn([&](Conn& c) { return pastas::criar(c, PASTAS_DO_NOTEBOOK, id, parent_id, name, agora); });
}

Result<void> Notebook::note_folder_rename(std::string_view id, std::string_view name) {
    auto agora = now_ms();
    return with_conn([&](Conn& c) { return pastas::renomear(c, PASTAS_DO_NOTEBOOK, id, name, agora); });
}

Result<void> Notebook::note_folder_move(std::string_view id, const std::optional<std::string>& parent_id) {
    return with_conn([&](Conn& c) { return pastas::mover(c, PASTAS_DO_NOTEBOOK, id, parent_id); });
}

Result<void> Notebook::note_folder_delete(std::string_view id) {
    // apagar_nota is handed over so that notes go by the same steps as in note_delete, images and
    // boards included. It touches several tables, hence the transaction around the whole tree.
    return transaction([&](Conn& c) { return pastas::delete_tree(c, ARVORE_DO_NOTEBOOK, id, apagar_nota); });
}

Result<std::vector<NotaDeReuniao>> Notebook::meeting_notes_index() {
    return read([&](Conn& c) {
        // The two comparisons come back as 0 or 1 and become the flags for private and shared
        // notes. Notes of "  " with shared notes of "ok" give false and true; a meeting with both
        // blank is not listed.
        auto st = c.prepare("SELECT id, title, started_at_ms, trim(notes) <> '', trim(shared_notes) <> '' "
                            "FROM meetings WHERE trim(notes) <> '' OR trim(shared_notes) <> '' "
                            "ORDER BY started_at_ms DESC");
        std::vector<NotaDeReuniao> out;
        while (st.step()) {
            out.push_back({st.text(0), st.text(1), st.int64(2), st.int64(3) != 0, st.int64(4) != 0});
        }
        return out;
    });
}

Result<std::vector<BoardDeReuniao>> Notebook::meeting_boards_index() {
    return read([&](Conn& c) {
        // The LIKE is only a coarse filter that spares parsing notes without a code fence.
        // blocos_no_texto decides what is a board, so a meeting that passes may still add no
        // entry.
        auto st = c.prepare("SELECT id, title, started_at_ms, notes, shared_notes FROM meetings "
                            "WHERE notes LIKE '%```%' OR shared_notes LIKE '%```%' ORDER BY started_at_ms DESC");
        std::vector<BoardDeReuniao> out;
        while (st.step()) {
            auto id = st.text(0);
            auto title = st.text(1);
            auto inicio = st.int64(2);
            // 3 and 4 are the positions of notes and shared_notes in the SELECT above. Within a
            // meeting, the private boards therefore come before the shared ones.
            for (int col : {3, 4}) {
                const char* qual = col == 3 ? "privada" : "compartilhada";
                for (auto& bloco : lousas::blocos_no_texto(st.text_view(col))) {
                    // One entry per block: a meeting with two private boards and one shared gives
                    // three. The id and title are copied because later blocks need them again,
                    // while each block's own strings can be moved.
                    out.push_back({id, title, inicio, qual, std::move(bloco.kind), std::move(bloco.id)});
                }
            }
        }
        return out;
    });
}

} // namespace zel::storage
