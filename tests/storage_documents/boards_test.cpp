// Local whiteboards, kanbans, their images and snapshots, and the board folder tree.
#include "support.hpp"

namespace zel::storage::testing {
namespace {

using Boards = DocumentsTest;

// An id without a row is not an error: the call succeeds and holds an empty optional. The state
// starts and ends with 0x00, so a store that bound or read it as a C string would lose bytes here.
TEST_F(Boards, KanbanStateIsBytesExactlyAndMustBeABlob) {
    EXPECT_EQ(*store().kanban_get("k1"), std::nullopt);
    Blob state = {0x00, 0x01, 0xff, 0x00};
    ASSERT_TRUE(store().kanban_save("k1", state));
    EXPECT_EQ(*store().kanban_get("k1"), state);
    // The row goes in by SQL to get a TEXT value into the column. Reading it answers Query instead
    // of passing the characters off as bytes.
    exec("INSERT INTO kanbans (id, state, updated_at_ms) VALUES ('k2', 'texto', 0)");
    EXPECT_EQ(store().kanban_get("k2").error(), StorageError::Query);
}

TEST_F(Boards, SavesReplaceTheWholeRow) {
    ASSERT_TRUE(store().whiteboard_save("w1", "[1]"));
    clock().advance(std::chrono::milliseconds(4));
    // Whiteboard content is stored as given, without being parsed, so text that is not JSON also
    // saves and reads back.
    ASSERT_TRUE(store().whiteboard_save("w1", "not json"));
    EXPECT_EQ(**store().whiteboard_get("w1"), "not json");
    EXPECT_EQ(count("SELECT updated_at_ms FROM whiteboards"), T0 + 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboards"), 1);

    ASSERT_TRUE(store().whiteboard_snapshot_save("w1", "notebook", "n1", "antigo", Blob{1, 2}));
    // The second snapshot differs in every field and has no image, so the image column must go
    // back to NULL. An update that skipped absent values would keep the old bytes 1, 2.
    ASSERT_TRUE(store().whiteboard_snapshot_save("w1", "notes", "m1", "novo", std::nullopt));
    auto snap = store().whiteboard_snapshot("w1");
    ASSERT_TRUE(snap && *snap);
    EXPECT_EQ(**snap, (WhiteboardSnapshot{"notes", "m1", "novo", std::nullopt}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboard_snapshots WHERE imagem IS NULL"), 1);
    EXPECT_EQ(*store().whiteboard_snapshot("zz"), std::nullopt);
}

TEST_F(Boards, ImagesKeepTheFirstRowUnderTheSameIdAndListInByteOrder) {
    ASSERT_TRUE(store().whiteboard_file_put("w1", "f", "image/png", Blob{1}));
    clock().advance(std::chrono::milliseconds(8));
    // The second put under the same board and file id succeeds but writes nothing: type, bytes and
    // creation time stay those of the first, T0 and not T0 + 8.
    ASSERT_TRUE(store().whiteboard_file_put("w1", "f", "image/jpeg", Blob{2, 3}));
    auto f = store().whiteboard_file_get("w1", "f");
    ASSERT_TRUE(f && *f);
    EXPECT_EQ(**f, (WhiteboardFile{"image/png", Blob{1}}));
    EXPECT_EQ(count("SELECT created_at_ms FROM whiteboard_files"), T0);

    // Byte order compares '1' (0x31), '9' (0x39), 'B' (0x42) and 'a' (0x61), so "10" comes before
    // "9" and "B1" before "a0". A numeric or case-blind order would fail.
    for (const char* id : {"a0", "B1", "9", "10"}) ASSERT_TRUE(store().whiteboard_file_put("w2", id, "image/png", {}));
    EXPECT_EQ(*store().whiteboard_file_list("w2"), (std::vector<std::string>{"10", "9", "B1", "a0"}));
    EXPECT_TRUE(store().whiteboard_file_list("none")->empty());

    // Deleting an image that is not there is a success, unlike deleting a missing folder, which
    // answers NotFound.
    EXPECT_TRUE(store().whiteboard_file_delete("w2", "nothing"));
    ASSERT_TRUE(store().whiteboard_file_delete("w2", "9"));
    EXPECT_EQ(*store().whiteboard_file_get("w2", "9"), std::nullopt);
    // An empty image stays an empty BLOB.
    auto empty_file = store().whiteboard_file_get("w2", "10");
    ASSERT_TRUE(empty_file && *empty_file);
    EXPECT_TRUE((*empty_file)->bytes.empty());
}

TEST_F(Boards, PlacingBoardsInFolders) {
    ASSERT_TRUE(store().board_folder_create("p", std::nullopt, "P"));
    // No whiteboard "b1" was saved: placing a board checks the folder only. The refused move that
    // follows leaves the board in "p".
    ASSERT_TRUE(store().board_move("b1", std::string("p")));
    EXPECT_EQ(store().board_move("b1", std::string("nope")).error(), StorageError::NotFound);
    auto tree = store().board_folders();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->places, (std::vector<BoardPlace>{{"b1", "p"}}));
    // The top level is the absence of a row in board_places, not a row with a NULL folder, so
    // moving a board there that was never placed also succeeds.
    ASSERT_TRUE(store().board_move("b1", std::nullopt));
    ASSERT_TRUE(store().board_move("never-placed", std::nullopt));
    EXPECT_EQ(count("SELECT COUNT(*) FROM board_places"), 0);
}

TEST_F(Boards, FolderDeleteMovesItsContentsUp) {
    // p > f > {c1, c2}, boards b1..b3 in f.
    ASSERT_TRUE(store().board_folder_create("p", std::nullopt, "P"));
    ASSERT_TRUE(store().board_folder_create("f", std::string("p"), "F"));
    ASSERT_TRUE(store().board_folder_create("c1", std::string("f"), "C1"));
    ASSERT_TRUE(store().board_folder_create("c2", std::string("f"), "C2"));
    ASSERT_TRUE(store().board_folder_create("g", std::string("c1"), "G"));
    for (const char* b : {"b1", "b2", "b3"}) ASSERT_TRUE(store().board_move(b, std::string("f")));

    // Only the direct contents of f take its parent p. G stays under c1, which still exists.
    ASSERT_TRUE(store().board_folder_delete("f"));
    EXPECT_EQ(text("SELECT group_concat(id || '>' || COALESCE(parent_id, '-'), ' ') FROM "
                   "(SELECT * FROM board_folders ORDER BY id)"),
              "c1>p c2>p g>c1 p>-");
    EXPECT_EQ(count("SELECT COUNT(*) FROM board_places WHERE folder_id = 'p'"), 3);

    // P has no parent, so c1 and c2 become top folders and the three boards lose their place rows.
    ASSERT_TRUE(store().board_folder_delete("p"));
    auto tree = store().board_folders();
    EXPECT_TRUE(tree->places.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM board_folders WHERE parent_id IS NULL"), 2);

    // A folder that is its own parent would hand its contents to itself, leaving kid under a
    // deleted row. The contents go to the top instead.
    exec("INSERT INTO board_folders VALUES ('self', 'self', 's', 0, 0), ('kid', 'self', 'k', 0, 0)");
    ASSERT_TRUE(store().board_folder_delete("self"));
    EXPECT_EQ(text("SELECT COALESCE(parent_id, 'top') FROM board_folders WHERE id = 'kid'"), "top");
    EXPECT_EQ(store().board_folder_delete("self").error(), StorageError::NotFound);
}

} // namespace
} // namespace zel::storage::testing
