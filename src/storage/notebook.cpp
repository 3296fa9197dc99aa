// The notebook: its folder tree and notes, and the indexes of meeting notes and of the
// boards embedded in them.
#include "storage/board_blocks.hpp"
#include "storage/folders.hpp"
#include "storage/notebook.hpp"

namespace zel::storage {

namespace {

// Removes one note with its images and the boards only it held (inside a transaction).
void delete_note(Conn& c, std::string_view id) {
    delete_boards_of_note(c, id);
    // An image row stores its owner as NOTEBOOK_NOTE_OWNER followed directly by the note id, so
    // for id "n1" the match is that prefix plus "n1". The id is bound as ?1 and the prefix as ?2,
    // which is why the SQL joins them in reverse order.
    c.run("DELETE FROM whiteboard_files WHERE whiteboard_id = ?2 || ?1", id, NOTEBOOK_NOTE_OWNER);
    c.run("DELETE FROM notebook_notes WHERE id = ?1", id);
}

} // namespace

Result<NotesTree> Notebook::notes_tree() {
    // Lives outside the read because the lambda can only return the tree, and the repair below
    // needs to know whether a loop was found.
    bool looped = false;
    auto tree = read([&](Conn& c) {
        NotesTree out;
        out.folders = folders::list(c, NOTEBOOK_FOLDERS);
        looped = !folders::cut_loops(out.folders).empty();
        auto st = c.prepare("SELECT id, folder_id, title, created_at_ms, updated_at_ms FROM notebook_notes");
        while (st.step()) out.notes.push_back({st.text(0), st.opt_text(1), st.text(2), st.int64(3), st.int64(4)});
        return out;
    });
    // The repair writes, so it runs as its own step after the read has finished. Its result is
    // dropped on purpose: a failed repair must not cost the caller a tree that was read
    // successfully, and the next call checks for loops again.
    if (looped) (void)with_conn([](Conn& c) { folders::mend_loops(c, NOTEBOOK_FOLDERS); });
    return tree;
}

Result<NotebookNote> Notebook::note_get(std::string_view id) {
    return read([&](Conn& c) -> Result<NotebookNote> {
        auto st = c.query(
            "SELECT id, folder_id, title, body, created_at_ms, updated_at_ms FROM notebook_notes WHERE id = ?1", id);
        // A missing note is an error here, not an empty value, so callers need no second check.
        if (!st.step()) return StorageError::NotFound;
        return NotebookNote{st.text(0), st.opt_text(1), st.text(2), st.text(3), st.int64(4), st.int64(5)};
    });
}

Result<void> Notebook::note_create(std::string_view id, const std::optional<std::string>& folder_id,
                                std::string_view title) {
    auto now = now_ms();
    return with_conn([&](Conn& c) -> Result<void> {
        if (!folders::exists(c, NOTEBOOK_FOLDERS, folder_id)) return StorageError::NotFound;
        // ?4 fills both time columns, so a new note starts with equal creation and update times.
        // The title goes through trimmed_text here, whereas note_update stores its text as given.
        c.run("INSERT INTO notebook_notes (id, folder_id, title, body, created_at_ms, updated_at_ms) "
              "VALUES (?1, ?2, ?3, '', ?4, ?4)",
              id, folder_id, trimmed_text(title), now);
        return {};
    });
}

Result<void> Notebook::note_update(NoteField field, std::string_view id, std::string_view text) {
    // Both statements number their parameters alike (id, text, time), so the single run below
    // serves either one. Any field other than Title takes the body branch, so a new NoteField
    // value needs its own case here.
    std::string_view sql = field == NoteField::Title
                               ? "UPDATE notebook_notes SET title = ?2, updated_at_ms = ?3 WHERE id = ?1"
                               : "UPDATE notebook_notes SET body = ?2, updated_at_ms = ?3 WHERE id = ?1";
    auto now = now_ms();
    return with_conn([&](Conn& c) -> Result<void> {
        // SQLite counts matched rows even when the values stay the same, so saving identical text
        // still succeeds and zero means that no note has the id.
        if (c.run(sql, id, text, now) == 0) return StorageError::NotFound;
        return {};
    });
}

Result<void> Notebook::note_move(std::string_view id, const std::optional<std::string>& folder_id) {
    return with_conn([&](Conn& c) { return folders::move_item(c, NOTEBOOK_TREE, id, folder_id); });
}

Result<void> Notebook::note_delete(std::string_view id) {
    // One transaction: a wrong id changes nothing, and a failure leaves the note whole.
    return transaction([&](Conn& c) -> Result<void> {
        // delete_note returns nothing and its DELETEs accept an unknown id silently, so the
        // missing note has to be detected first.
        if (!c.exists("SELECT 1 FROM notebook_notes WHERE id = ?1", id)) return StorageError::NotFound;
        delete_note(c, id);
        return {};
    });
}

Result<void> Notebook::note_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                       std::string_view name) {
    auto now = now_ms();
    return with_conn([&](Conn& c) { return folders::create(c, NOTEBOOK_FOLDERS, id, parent_id, name, now); });
}

Result<void> Notebook::note_folder_rename(std::string_view id, std::string_view name) {
    auto now = now_ms();
    return with_conn([&](Conn& c) { return folders::rename(c, NOTEBOOK_FOLDERS, id, name, now); });
}

Result<void> Notebook::note_folder_move(std::string_view id, const std::optional<std::string>& parent_id) {
    return with_conn([&](Conn& c) { return folders::reparent(c, NOTEBOOK_FOLDERS, id, parent_id); });
}

Result<void> Notebook::note_folder_delete(std::string_view id) {
    // Passing delete_note as the per-item step gives notes removed with a folder the same image
    // and board cleanup as note_delete. The transaction keeps a failure partway from leaving half
    // a tree.
    return transaction([&](Conn& c) { return folders::delete_tree(c, NOTEBOOK_TREE, id, delete_note); });
}

Result<std::vector<MeetingWithNotes>> Notebook::meeting_notes_index() {
    return read([&](Conn& c) {
        // The two comparisons come back as 0 or 1: notes of two spaces and shared notes "ok" give
        // 0 and 1, and the row is listed. SQLite's one-argument trim strips only spaces, so text
        // holding just a line break still counts as a note.
        auto st = c.prepare("SELECT id, title, started_at_ms, trim(notes) <> '', trim(shared_notes) <> '' "
                            "FROM meetings WHERE trim(notes) <> '' OR trim(shared_notes) <> '' "
                            "ORDER BY started_at_ms DESC");
        std::vector<MeetingWithNotes> out;
        while (st.step()) {
            out.push_back({st.text(0), st.text(1), st.int64(2), st.int64(3) != 0, st.int64(4) != 0});
        }
        return out;
    });
}

Result<std::vector<MeetingBoard>> Notebook::meeting_boards_index() {
    return read([&](Conn& c) {
        // The LIKE test is a coarse filter that spares parsing meetings without a code fence. A
        // match proves nothing yet: board_blocks_in decides, and a row with only ordinary code
        // blocks adds no entry.
        auto st = c.prepare("SELECT id, title, started_at_ms, notes, shared_notes FROM meetings "
                            "WHERE notes LIKE '%```%' OR shared_notes LIKE '%```%' ORDER BY started_at_ms DESC");
        std::vector<MeetingBoard> out;
        while (st.step()) {
            auto id = st.text(0);
            auto title = st.text(1);
            auto started_at_ms = st.int64(2);
            // Column 3 is notes and column 4 is shared_notes, so the SELECT order and these
            // numbers must change together. Two boards in notes and one in shared_notes give three
            // entries, private ones first; a board present in both texts is listed twice.
            for (int col : {3, 4}) {
                const char* which = col == 3 ? "privada" : "compartilhada";
                for (auto& block : board_blocks_in(st.text_view(col))) {
                    // The id and title are copied because later blocks of the same meeting use
                    // them again, while each block is finished with and can be moved from.
                    out.push_back({id, title, started_at_ms, which, std::move(block.kind), std::move(block.id)});
                }
            }
        }
        return out;
    });
}

} // namespace zel::storage
