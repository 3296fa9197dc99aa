#pragma once
// The boards kept on this machine: kanbans, whiteboards with their images and snapshots,
// and the folder tree of the server's boards.
#include "storage/database.hpp"
#include "storage/documents.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {

class Boards : public virtual Database {
public:
    Result<std::optional<Blob>> kanban_get(std::string_view id);
    Result<void> kanban_save(std::string_view id, const Blob& state);
    Result<std::optional<std::string>> whiteboard_get(std::string_view id);
    Result<void> whiteboard_save(std::string_view id, std::string_view elements);
    // Stores the image once: a put under an existing (board, file) pair keeps the first row.
    Result<void> whiteboard_file_put(std::string_view board_id, std::string_view file_id, std::string_view mime,
                                     const Blob& bytes);
    Result<std::optional<WhiteboardFile>> whiteboard_file_get(std::string_view board_id, std::string_view file_id);
    Result<std::vector<std::string>> whiteboard_file_list(std::string_view board_id);
    Result<void> whiteboard_file_delete(std::string_view board_id, std::string_view file_id);
    Result<void> whiteboard_snapshot_save(std::string_view id, std::string_view owner_kind, std::string_view owner_id,
                                          std::string_view text, const std::optional<Blob>& image);
    Result<std::optional<WhiteboardSnapshot>> whiteboard_snapshot(std::string_view id);
    Result<BoardFolders> board_folders();
    Result<void> board_move(std::string_view board_id, const std::optional<std::string>& folder_id);
    Result<void> board_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                     std::string_view name);
    Result<void> board_folder_rename(std::string_view id, std::string_view name);
    Result<void> board_folder_move(std::string_view id, const std::optional<std::string>& parent_id);
    Result<void> board_folder_delete(std::string_view id);

protected:
    Boards() = default;
};

} // namespace zel::storage
