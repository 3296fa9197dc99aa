#pragma once
// The personal notebook: folders and notes, and the indexes of the notes and boards that
// meetings hold.
#include "storage/database.hpp"
#include "storage/documents.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {

class Notebook : public virtual Database {
public:
    Result<NotesTree> notes_tree();
    Result<NotebookNote> note_get(std::string_view id);
    Result<void> note_create(std::string_view id, const std::optional<std::string>& folder_id, std::string_view title);
    // Writes the title or the body (unchanged) and the update time.
    Result<void> note_update(NoteField field, std::string_view id, std::string_view text);
    Result<void> note_move(std::string_view id, const std::optional<std::string>& folder_id);
    // Removes the note with its images and the boards only it held, in one transaction.
    Result<void> note_delete(std::string_view id);
    Result<void> note_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                    std::string_view name);
    Result<void> note_folder_rename(std::string_view id, std::string_view name);
    Result<void> note_folder_move(std::string_view id, const std::optional<std::string>& parent_id);
    Result<void> note_folder_delete(std::string_view id);
    Result<std::vector<MeetingWithNotes>> meeting_notes_index();
    Result<std::vector<MeetingBoard>> meeting_boards_index();

protected:
    Notebook() = default;
};

} // namespace zel::storage
