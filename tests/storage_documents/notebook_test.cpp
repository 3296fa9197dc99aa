// The notebook: notes, deletes with everything a note owned, folder sub-tree deletes,
// and the indexes over meeting notes.
#include "storage/board_blocks.hpp"

#include "support.hpp"

namespace zel::storage::testing {
namespace {

using Notebook = DocumentsTest;

// Creating a note trims its title, while an update stores the text exactly as given. An unknown
// folder makes the creation fail with NotFound.
TEST_F(Notebook, CreateReadAndUpdateWithTheChosenColumn) {
    ASSERT_TRUE(store().note_create("n1", std::nullopt, "  Título  "));
    EXPECT_EQ(store().note_create("n2", std::string("nope"), "x").error(), StorageError::NotFound);
    auto n = store().note_get("n1");
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, (NotebookNote{"n1", std::nullopt, "Título", "", T0, T0}));

    // Moving the clock between creation and update lets the two time stamps be told apart:
    // updated_at_ms must become T0 + 7 while created_at_ms stays at T0.
    clock().advance(std::chrono::milliseconds(7));
    ASSERT_TRUE(store().note_update(NoteField::Body, "n1", "\n  corpo  \n"));
    ASSERT_TRUE(store().note_update(NoteField::Title, "n1", "  sem aparar "));
    n = store().note_get("n1");
    EXPECT_EQ(n->body, "\n  corpo  \n");
    EXPECT_EQ(n->title, "  sem aparar ");
    EXPECT_EQ(n->updated_at_ms, T0 + 7);
    EXPECT_EQ(n->created_at_ms, T0);

    EXPECT_EQ(store().note_update(NoteField::Body, "zz", "x").error(), StorageError::NotFound);
    EXPECT_EQ(store().note_get("zz").error(), StorageError::NotFound);
}

// Whiteboard and kanban blocks as the editor writes them in a note.
std::string with_boards(const std::string& whiteboard, const std::string& kanban) {
    // A whiteboard block has the bare id on the line after its opening, whereas a kanban block
    // needs the id: prefix. Ids passed in must have 8 to 64 letters or digits, or the scan tested
    // in BoardScan does not see the block.
    return "texto\n```lousa\n" + whiteboard + "\n```\n\n```kanban\nid: " + kanban + "\n## A\n- card\n```\n";
}

TEST_F(Notebook, DeleteOfAMissingNoteChangesNothing) {
    // Images of a notebook note are filed under nota:notebook: plus the note id. This row uses
    // that key for a note that does not exist, so a delete that cleaned up before checking for the
    // note would lose it.
    ASSERT_TRUE(store().whiteboard_file_put("nota:notebook:ghost", "img1", "image/png", Blob{1, 2}));
    auto r = store().note_delete("ghost");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StorageError::NotFound);
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboard_files"), 1);
}

TEST_F(Notebook, DeleteTakesImagesBoardsSnapshotsAndTheirSearchDocuments) {
    ASSERT_TRUE(store().note_create("n1", std::nullopt, "nota"));
    // The blocks in the body matter: kanban_save is given no owner, so this text is the only link
    // from the note to its kanban.
    ASSERT_TRUE(store().note_update(NoteField::Body, "n1", with_boards("lousa0001", "kanban0001")));
    // Files are filed under three different keys in this test: the note's own key, the whiteboard
    // id and the kanban id. The delete has to clear all three for the file count to reach zero.
    ASSERT_TRUE(store().whiteboard_file_put("nota:notebook:n1", "img", "image/png", Blob{1}));
    ASSERT_TRUE(store().whiteboard_save("lousa0001", "[]"));
    ASSERT_TRUE(store().whiteboard_file_put("lousa0001", "f", "image/png", Blob{2}));
    ASSERT_TRUE(store().kanban_save("kanban0001", Blob{3}));
    ASSERT_TRUE(store().whiteboard_file_put("kanban0001", "f", "image/png", Blob{4}));
    ASSERT_TRUE(store().whiteboard_snapshot_save("lousa0001", "notebook", "n1", "girafa azul", Blob{5}));
    // A snapshot the note owns whose block was already cut from the text goes too.
    ASSERT_TRUE(store().whiteboard_snapshot_save("lousaOld1", "notebook", "n1", "girafa velha", std::nullopt));
    // Another note's board stays.
    ASSERT_TRUE(store().note_create("n2", std::nullopt, "outra"));
    ASSERT_TRUE(store().whiteboard_snapshot_save("lousa0002", "notebook", "n2", "girafa alheia", std::nullopt));
    // Three snapshots match, yet there are two hits, because both boards of n1 count as one
    // reference. The quoted word with a star is a prefix search in the index's own syntax.
    ASSERT_EQ(store().notebook_search("\"girafa\"*", 10)->size(), 2u);

    ASSERT_TRUE(store().note_delete("n1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM notebook_notes"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboards"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM kanbans"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboard_files"), 0);
    // Comparing the joined ids shows both that the board of n2 survived and that nothing else did,
    // which a bare count could not.
    EXPECT_EQ(text("SELECT group_concat(id) FROM whiteboard_snapshots"), "lousa0002");
    auto hits = store().notebook_search("\"girafa\"*", 10);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].id, "n2");
}

// The two boards of n1 are each held by something else: the whiteboard by another notebook note,
// the kanban by the private note of a meeting. Both kinds of text must be looked at before a board
// is removed.
TEST_F(Notebook, DeleteKeepsABoardAnotherNoteOrMeetingStillShows) {
    ASSERT_TRUE(store().note_create("n1", std::nullopt, "a"));
    ASSERT_TRUE(store().note_create("n2", std::nullopt, "b"));
    ASSERT_TRUE(store().note_update(NoteField::Body, "n1", with_boards("lousa0001", "kanban0001")));
    ASSERT_TRUE(store().note_update(NoteField::Body, "n2", "```lousa\nlousa0001\n```\n"));
    meeting("m1", "reunião", 1, "```kanban\nid: kanban0001\n```");
    ASSERT_TRUE(store().whiteboard_save("lousa0001", "[]"));
    ASSERT_TRUE(store().kanban_save("kanban0001", Blob{3}));

    ASSERT_TRUE(store().note_delete("n1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboards"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM kanbans"), 1);
}

TEST_F(Notebook, MeetingBoardCleanUpForTheMeetingDelete) {
    // The last two arguments are the private and the shared note. Each has its own board, so the
    // clean-up must read both texts.
    meeting("m1", "r", 1, with_boards("lousaPriv", "kanbanPriv"), "```lousa\nlousaShared1\n```");
    meeting("m2", "r2", 2, "```lousa\nlousaBoth1\n```");
    // Adds a second whiteboard block to m1, so that both meetings show lousaBoth1. The text from
    // with_boards ends in a line break, which puts the new opening on its own line, and char(10)
    // puts the id on the next. The scan needs no closing fence.
    exec("UPDATE meetings SET notes = notes || '```lousa' || char(10) || 'lousaBoth1' WHERE id = 'm1'");
    ASSERT_TRUE(store().whiteboard_save("lousaPriv", "[]"));
    ASSERT_TRUE(store().whiteboard_save("lousaBoth1", "[]"));
    ASSERT_TRUE(store().kanban_save("kanbanPriv", Blob{1}));
    // The owner kinds notes and shared stand for the private and the shared note of the meeting.
    // lousaShared1 has only a snapshot and no whiteboard row, and must be cleaned up all the same.
    ASSERT_TRUE(store().whiteboard_snapshot_save("lousaPriv", "notes", "m1", "zebra", std::nullopt));
    ASSERT_TRUE(store().whiteboard_snapshot_save("lousaShared1", "shared", "m1", "zebra", std::nullopt));

    // Deleting the meeting takes its own boards; one the other meeting still shows stays.
    ASSERT_EQ(store().delete_meetings({"m1"}).value(), 1u);
    EXPECT_EQ(text("SELECT group_concat(id) FROM whiteboards"), "lousaBoth1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM kanbans"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboard_snapshots"), 0);
    // Notebook search hides documents whose snapshot is gone, so leftovers would not show up
    // there. Counting the rows directly is what reveals them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM busca_ids WHERE tipo LIKE 'lousa%'"), 0);
}

// The folders form the chain a, b, c with x beside it. Folder b holds no note, so the delete must
// go on through a level without notes to reach the one in c.
TEST_F(Notebook, FolderDeleteRemovesTheWholeSubTree) {
    ASSERT_TRUE(store().note_folder_create("a", std::nullopt, "a"));
    ASSERT_TRUE(store().note_folder_create("b", std::string("a"), "b"));
    ASSERT_TRUE(store().note_folder_create("c", std::string("b"), "c"));
    ASSERT_TRUE(store().note_folder_create("x", std::nullopt, "x"));
    ASSERT_TRUE(store().note_create("na", std::string("a"), "na"));
    ASSERT_TRUE(store().note_create("nc", std::string("c"), "nc"));
    ASSERT_TRUE(store().note_create("nx", std::string("x"), "nx"));
    // The deepest note has a board and an image, which shows that a folder delete also cleans up
    // what its notes own, and does not stop at the note rows.
    ASSERT_TRUE(store().note_update(NoteField::Body, "nc", "```lousa\nlousaDeep1\n```"));
    ASSERT_TRUE(store().whiteboard_save("lousaDeep1", "[]"));
    ASSERT_TRUE(store().whiteboard_file_put("nota:notebook:nc", "i", "image/png", Blob{1}));
    ASSERT_TRUE(store().whiteboard_file_put("nota:notebook:nx", "i", "image/png", Blob{1}));

    EXPECT_EQ(store().note_folder_delete("zz").error(), StorageError::NotFound);
    ASSERT_TRUE(store().note_folder_delete("a"));
    EXPECT_EQ(text("SELECT group_concat(id) FROM notebook_folders"), "x");
    EXPECT_EQ(text("SELECT group_concat(id) FROM notebook_notes"), "nx");
    EXPECT_EQ(text("SELECT group_concat(whiteboard_id) FROM whiteboard_files"), "nota:notebook:nx");
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboards"), 0);
}

TEST_F(Notebook, FolderDeleteIsAllOrNothing) {
    ASSERT_TRUE(store().note_folder_create("a", std::nullopt, "a"));
    ASSERT_TRUE(store().note_folder_create("b", std::string("a"), "b"));
    ASSERT_TRUE(store().note_create("na", std::string("a"), "na"));
    ASSERT_TRUE(store().note_create("nb", std::string("b"), "nb"));
    // The trigger refuses only the top folder, so rows below it may already be deleted when the
    // error comes. ABORT undoes just the failing statement and leaves the transaction open; the
    // earlier deletions return only if the store rolls the whole transaction back.
    exec("CREATE TRIGGER falha BEFORE DELETE ON notebook_folders WHEN OLD.id = 'a' "
         "BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(store().note_folder_delete("a").error(), StorageError::Query);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notebook_folders"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notebook_notes"), 2);
}

// A note of spaces counts as empty, but a single line break counts as content. The meeting with
// spaces in both notes is left out, and the others come newest first: time 3 before time 2.
TEST_F(Notebook, MeetingNotesIndex) {
    meeting("spaces", "s", 1, "   ", "  ");
    meeting("breaks", "b", 2, "\n");
    meeting("shared", "sh", 3, "", "algo");
    auto idx = store().meeting_notes_index();
    ASSERT_TRUE(idx);
    ASSERT_EQ(idx->size(), 2u);
    EXPECT_EQ((*idx)[0], (MeetingWithNotes{"shared", "sh", 3, false, true}));
    EXPECT_EQ((*idx)[1], (MeetingWithNotes{"breaks", "b", 2, true, false}));
}

// Uses no fixture, since the scan works on a string alone and needs no store.
TEST(BoardScan, BlocksOfANoteText) {
    using B = BoardBlock;
    struct Case {
        const char* name;
        std::string text;
        std::vector<B> found;
    };
    const std::string id8 = "abcd1234";
    // Together with id8 this marks the ends of the accepted length. Adding one character gives 65,
    // which must be rejected whole and not cut down to 64.
    const std::string id64(64, 'a');
    // The id has to stand on the line right after the opening. A whiteboard takes the first word
    // there, while a kanban accepts nothing but blanks after its id. That next line is used up
    // even when it looks like an opening, so a kanban opening directly below a whiteboard opening
    // is lost. For a repeated id the first block decides the kind.
    const std::vector<Case> cases = {
        {"whiteboard id then more words", "```lousa\nabcdefghij outra palavra\n```", {{"lousa", "abcdefghij"}}},
        {"kanban id then more words", "```kanban\nid: abcdefghij mais\n```", {}},
        {"kanban spaces and tab after id:", "```kanban\nid: \t abcdefghij  \n", {{"kanban", "abcdefghij"}}},
        {"kanban prefix in capitals", "```kanban\nID: abcdefghij\n", {}},
        {"7 and 65 characters", "```lousa\nabc1234\n```lousa\n" + id64 + "b\n", {}},
        {"8 and 64 characters", "```lousa\n" + id8 + "\n```lousa\n" + id64 + "\n", {{"lousa", id8}, {"lousa", id64}}},
        {"indented opening with trailing spaces", "  ```lousa   \nabcdefghij\n", {{"lousa", "abcdefghij"}}},
        {"opening with words after the kind", "```lousa grande\nabcdefghij\n", {}},
        {"blank line before the id", "```lousa\n\nabcdefghij\n", {}},
        {"accented or hyphenated id", "```lousa\nabcdéfghij\n```kanban\nid: abcd-efghij\n", {}},
        {"same id twice, any kind", "```lousa\nabcdefghij\n```kanban\nid: abcdefghij\n", {{"lousa", "abcdefghij"}}},
        {"opening on the last line", "x\n```lousa", {}},
        {"id line is never an opening", "```lousa\n```kanban\nid: abcdefghij\n", {}},
        {"CR LF line ends", "```kanban\r\nid: abcdefghij\r\n```\r\n", {{"kanban", "abcdefghij"}}},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(board_blocks_in(k.text), k.found) << k.name;
    }
}

// Repeats are merged within one note but not across notes: boardBBB1 stands twice in one private
// note and gives one row, while boardAAA1 stands in both notes of its meeting and gives two.
TEST_F(Notebook, MeetingBoardsIndexPerNoteAndNewestFirst) {
    meeting("old", "antiga", 1, "```lousa\nboardAAA1\n```", "```lousa\nboardAAA1\n```");
    meeting("new", "nova", 2, "```kanban\nid: boardBBB1\n```\n```kanban\nid: boardBBB1\n```");
    meeting("none", "sem", 3, "nada aqui");
    auto idx = store().meeting_boards_index();
    ASSERT_TRUE(idx);
    // The order is part of the expectation: the later meeting first, then the private note before
    // the shared one. The meeting without boards has no row.
    std::vector<MeetingBoard> want = {
        {"new", "nova", 2, "privada", "kanban", "boardBBB1"},
        {"old", "antiga", 1, "privada", "lousa", "boardAAA1"},
        {"old", "antiga", 1, "compartilhada", "lousa", "boardAAA1"},
    };
    EXPECT_EQ(*idx, want);
}

} // namespace
} // namespace zel::storage::testing
