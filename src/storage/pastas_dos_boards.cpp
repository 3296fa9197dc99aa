// The folder tree of the Boards module: folders and the placement of backend boards.
// Deleting a folder keeps its contents: they move up to the folder's parent.
#include "storage/pastas.hpp"
#include "storage/boards.hpp"

namespace zel::storage {

// Keeps the tree in two tables: board_folders holds the folders and board_places says which folder
// a board sits in. A board with no row in board_places, or with a NULL folder_id there, is at the
// root, so the listing returns placements only for boards inside a folder. Most folder work goes
// through the shared pastas helpers with PASTAS_DOS_BOARDS, while deletion updates both tables
// itself in one transaction.
Result<BoardFolders> Boards::board_folders() {
    return read([&](Conn& c) {
        BoardFolders out;
        out.folders = pastas::listar(c, PASTAS_DOS_BOARDS);
        auto st = c.prepare("SELECT id, folder_id FROM board_places WHERE folder_id IS NOT NULL");
        while (st.step()) out.places.push_back({st.text(0), st.text(1)});
        return out;
    });
}

Result<void> Boards::board_move(std::string_view board_id, const std::optional<std::string>& folder_id) {
    return with_conn([&](Conn& c) -> Result<void> {
        if (!folder_id) {
            // The root is stored as the absence of a row, so moving an unplaced board there
            // changes nothing and still succeeds.
            c.run("DELETE FROM board_places WHERE id = ?1", board_id);
            return {};
        }
        // board_places declares no foreign key, so this check is what stops a board from pointing
        // at a folder that does not exist.
        if (!pastas::existe(c, PASTAS_DOS_BOARDS, folder_id)) return StorageError::NotFound;
        c.run("INSERT INTO board_places (id, folder_id) VALUES (?1, ?2) "
              "ON CONFLICT(id) DO UPDATE SET folder_id = excluded.folder_id",
              board_id, *folder_id);
        return {};
    });
}

Result<void> Boards::board_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                        std::string_view name) {
    auto agora = now_ms();
    return with_conn([&](Conn& c) { return pastas::criar(c, PASTAS_DOS_BOARDS, id, parent_id, name, agora); });
}

Result<void> Boards::board_folder_rename(std::string_view id, std::string_view name) {
    auto agora = now_ms();
    return with_conn([&](Conn& c) { return pastas::renomear(c, PASTAS_DOS_BOARDS, id, name, agora); });
}

Result<void> Boards::board_folder_move(std::string_view id, const std::optional<std::string>& parent_id) {
    return with_conn([&](Conn& c) { return pastas::mover(c, PASTAS_DOS_BOARDS, id, parent_id); });
}

Result<void> Boards::board_folder_delete(std::string_view id) {
    return transaction([&](Conn& c) -> Result<void> {
        std::optional<std::string> novo_pai;
        {
            auto st = c.query("SELECT parent_id FROM board_folders WHERE id = ?1", id);
            if (!st.step()) return StorageError::NotFound;
            novo_pai = st.opt_text(0);
        }
        // A folder recorded as its own parent would hand its contents to the row about to be
        // deleted, so they go to the root instead.
        if (novo_pai && *novo_pai == id) novo_pai.reset();
        // With A > B > C, deleting B leaves C under A; deleting A leaves B at the root, with a
        // NULL parent.
        c.run("UPDATE board_folders SET parent_id = ?2 WHERE parent_id = ?1", id, novo_pai);
        c.run("UPDATE board_places SET folder_id = ?2 WHERE folder_id = ?1", id, novo_pai);
        c.run("DELETE FROM board_folders WHERE id = ?1", id);
        return {};
    });
}

} // namespace zel::storage
