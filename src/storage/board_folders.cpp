// The folder tree of the Boards module: folders and the placement of backend boards.
// Deleting a folder keeps its contents: they move up to the folder's parent.
#include "storage/folders.hpp"
#include "storage/boards.hpp"

namespace zel::storage {

// Loops among the folders are cut in the list being returned, so the caller gets a proper tree at
// once; the stored rows are mended afterwards.
Result<BoardFolders> Boards::board_folders() {
    bool looped = false;
    auto tree = read([&](Conn& c) {
        BoardFolders out;
        out.folders = folders::list(c, BOARD_FOLDERS);
        looped = !folders::cut_loops(out.folders).empty();
        auto st = c.prepare("SELECT id, folder_id FROM board_places WHERE folder_id IS NOT NULL");
        while (st.step()) out.places.push_back({st.text(0), st.text(1)});
        return out;
    });
    // Runs after the read has ended, because it writes. Its result is dropped on purpose: the tree
    // already read is good even if the mending fails.
    if (looped) (void)with_conn([](Conn& c) { folders::mend_loops(c, BOARD_FOLDERS); });
    return tree;
}

Result<void> Boards::board_move(std::string_view board_id, const std::optional<std::string>& folder_id) {
    return with_conn([&](Conn& c) -> Result<void> {
        // Having no row means being in no folder, so moving a board to the top deletes its
        // placement.
        if (!folder_id) {
            c.run("DELETE FROM board_places WHERE id = ?1", board_id);
            return {};
        }
        if (!folders::exists(c, BOARD_FOLDERS, folder_id)) return StorageError::NotFound;
        c.run("INSERT INTO board_places (id, folder_id) VALUES (?1, ?2) "
              "ON CONFLICT(id) DO UPDATE SET folder_id = excluded.folder_id",
              board_id, *folder_id);
        return {};
    });
}

Result<void> Boards::board_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                        std::string_view name) {
    auto now = now_ms();
    return with_conn([&](Conn& c) { return folders::create(c, BOARD_FOLDERS, id, parent_id, name, now); });
}

Result<void> Boards::board_folder_rename(std::string_view id, std::string_view name) {
    auto now = now_ms();
    return with_conn([&](Conn& c) { return folders::rename(c, BOARD_FOLDERS, id, name, now); });
}

Result<void> Boards::board_folder_move(std::string_view id, const std::optional<std::string>& parent_id) {
    return with_conn([&](Conn& c) { return folders::reparent(c, BOARD_FOLDERS, id, parent_id); });
}

Result<void> Boards::board_folder_delete(std::string_view id) {
    // One transaction, so no reader finds the contents moved but the folder still there, or the
    // reverse.
    return transaction([&](Conn& c) -> Result<void> {
        std::optional<std::string> new_parent;
        {
            auto st = c.query("SELECT parent_id FROM board_folders WHERE id = ?1", id);
            if (!st.step()) return StorageError::NotFound;
            new_parent = st.opt_text(0);
        }
        // A folder recorded as its own parent would hand its contents to the very row being
        // deleted; they go to the top instead.
        if (new_parent && *new_parent == id) new_parent.reset();
        // The contents move before the folder goes. With A holding B and B holding C, deleting B
        // sets C's parent to A. For a top-level folder the new parent is NULL, and `board_folders`
        // leaves out placements with a NULL folder.
        c.run("UPDATE board_folders SET parent_id = ?2 WHERE parent_id = ?1", id, new_parent);
        c.run("UPDATE board_places SET folder_id = ?2 WHERE folder_id = ?1", id, new_parent);
        c.run("DELETE FROM board_folders WHERE id = ?1", id);
        return {};
    });
}

} // namespace zel::storage
