// Folder trees: creation, renaming, moves under the rule against cycles, item moves.
#include "lib/log.hpp"
#include "storage/folders.hpp"
#include "support/temp_dir.hpp"

#include "support.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace zel::storage::testing {
namespace {

using Folders = DocumentsTest;

TEST_F(Folders, CreateChecksParentAndTrimsName) {
    // The parent is checked before the insert, so the refused folder leaves the table empty.
    EXPECT_EQ(store().note_folder_create("a", std::string("missing"), "x").error(), StorageError::NotFound);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notebook_folders"), 0);

    // The name ends in a newline and a no-break space, so trimming has to know Unicode white space
    // and not just the ASCII kind.
    ASSERT_TRUE(store().note_folder_create("a", std::nullopt, " \t Reuniões\n\u00a0"));
    ASSERT_TRUE(store().note_folder_create("b", std::string("a"), "Filho"));
    auto tree = store().notes_tree();
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->folders.size(), 2u);
    // Folders are found by id because the test does not rely on the order in which the tree lists
    // them.
    for (const auto& p : tree->folders) {
        if (p.id == "a") {
            EXPECT_EQ(p.name, "Reuniões");
            EXPECT_EQ(p.parent_id, std::nullopt);
            EXPECT_EQ(p.created_at_ms, T0);
            EXPECT_EQ(p.updated_at_ms, T0);
        } else {
            EXPECT_EQ(p.parent_id, std::optional<std::string>("a"));
        }
    }
    // A duplicate id is a database failure.
    EXPECT_EQ(store().note_folder_create("a", std::nullopt, "again").error(), StorageError::Query);
}

TEST_F(Folders, RenameTrimsAndStampsOrAnswersNotFound) {
    ASSERT_TRUE(store().chat_folder_create("a", std::nullopt, "old"));
    // The step of 5 ms separates the two times: a folder rename stamps updated_at_ms with T0 + 5
    // and leaves created_at_ms at T0.
    clock().advance(std::chrono::milliseconds(5));
    ASSERT_TRUE(store().chat_folder_rename("a", "  new \r\n"));
    EXPECT_EQ(text("SELECT name FROM chat_folders WHERE id = 'a'"), "new");
    EXPECT_EQ(count("SELECT updated_at_ms FROM chat_folders WHERE id = 'a'"), T0 + 5);
    EXPECT_EQ(count("SELECT created_at_ms FROM chat_folders WHERE id = 'a'"), T0);
    EXPECT_EQ(store().chat_folder_rename("zz", "x").error(), StorageError::NotFound);
}

TEST_F(Folders, MoveRefusesCyclesAndMissingFolders) {
    // a > b > c, and d at the top.
    ASSERT_TRUE(store().note_folder_create("a", std::nullopt, "a"));
    ASSERT_TRUE(store().note_folder_create("b", std::string("a"), "b"));
    ASSERT_TRUE(store().note_folder_create("c", std::string("b"), "c"));
    ASSERT_TRUE(store().note_folder_create("d", std::nullopt, "d"));
    // The clock moves on after the folders are made, so that a move that stamped updated_at_ms
    // would be caught by the last check of this test.
    clock().advance(std::chrono::milliseconds(9));

    // An empty parent asks for a move to the top.
    struct Case {
        const char* id;
        std::optional<std::string> parent;
        std::optional<StorageError> error;
    };
    // With a > b > c, putting a under c would make a its own ancestor by way of b. Cycles answer
    // Invalid, while a missing folder or parent answers NotFound.
    const Case cases[] = {
        {"a", std::string("a"), StorageError::Invalid},  // into itself
        {"a", std::string("b"), StorageError::Invalid},  // into its child
        {"a", std::string("c"), StorageError::Invalid},  // into a deeper descendant
        {"zz", std::nullopt, StorageError::NotFound},    // missing folder
        {"a", std::string("zz"), StorageError::NotFound}, // missing parent
    };
    for (const auto& k : cases) {
        auto r = store().note_folder_move(k.id, k.parent);
        ASSERT_FALSE(r) << k.id;
        EXPECT_EQ(r.error(), *k.error) << k.id;
    }
    // The refused moves must leave each parent as it was.
    EXPECT_EQ(text("SELECT group_concat(id || '>' || COALESCE(parent_id, '-'), ' ') FROM "
                   "(SELECT * FROM notebook_folders ORDER BY id)"),
              "a>- b>a c>b d>-");

    // Folder c leaves b for d first, so the move of b to the top carries no child along.
    ASSERT_TRUE(store().note_folder_move("c", std::string("d"))); // under a sibling branch
    ASSERT_TRUE(store().note_folder_move("b", std::nullopt));     // to the top
    EXPECT_EQ(text("SELECT parent_id FROM notebook_folders WHERE id = 'c'"), "d");
    EXPECT_EQ(text("SELECT parent_id FROM notebook_folders WHERE id = 'b'"), "<none>");
    // Moves change the place of a folder but not its time: after 9 ms each row still carries T0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM notebook_folders WHERE updated_at_ms <> " + std::to_string(T0)), 0);
}

TEST_F(Folders, MoveWalksAtMostAThousandAncestors) {
    // A chain f0 (top) < f1 < … < f999; fK has K ancestors.
    exec("WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 999) "
         "INSERT INTO board_folders (id, parent_id, name, created_at_ms, updated_at_ms) "
         "SELECT 'f' || k, CASE WHEN k = 0 THEN NULL ELSE 'f' || (k - 1) END, 'n', 0, 0 FROM n");
    ASSERT_TRUE(store().board_folder_create("x", std::nullopt, "x"));
    // Folder f998 and its 998 ancestors make a chain of 999 folders, which is still accepted.
    EXPECT_TRUE(store().board_folder_move("x", std::string("f998")));
    // From f999 the chain has 1000 folders and the move is refused, although x is not among them.
    // Length alone gives Invalid here, the same answer as a cycle.
    auto r = store().board_folder_move("x", std::string("f999"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StorageError::Invalid);

    // A chain that ends in a parent without a row counts as reaching the top.
    exec("UPDATE board_folders SET parent_id = 'gone' WHERE id = 'f0'");
    // The way up from f5 ends at f0, whose parent "gone" has no row. The walk must stop there and
    // accept the move.
    EXPECT_TRUE(store().board_folder_move("x", std::string("f5")));
}

TEST_F(Folders, SubTreeListsEachFolderOnceEvenWithAStoredLoop) {
    // The stored parents form a loop: a under c, c under b, b under a. Walking down without
    // remembering visited folders would not end.
    exec("INSERT INTO chat_folders VALUES ('a', 'c', 'a', 0, 0), ('b', 'a', 'b', 0, 0), ('c', 'b', 'c', 0, 0), "
         "('x', NULL, 'x', 0, 0)");
    auto ids = store().with_conn([](Conn& c) { return folders::descendants(c, CHAT_FOLDERS, "a"); });
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 3u);
    // The list starts with the folder asked for, followed by those below it.
    EXPECT_EQ((*ids)[0], "a");
    // An id without a row still lists itself, so the result does not prove that the folder exists.
    // A caller has to check that separately.
    auto alone = store().with_conn([](Conn& c) { return folders::descendants(c, CHAT_FOLDERS, "nada"); });
    EXPECT_EQ(*alone, std::vector<std::string>{"nada"});
}

// Rows written from outside may make a folder its own ancestor: every tree still loads, each
// loop cut at its folder with the smallest id, which moves to the top in the store too, with a
// warning; the next load finds nothing to mend.
TEST_F(Folders, AStoredLoopIsCutWhenTheTreeLoads) {
    // Pairs a table with the call that loads its tree, so the same rows and checks run on all
    // three folder tables.
    struct Tree {
        std::string_view table;
        std::function<std::vector<Folder>()> load;
    };
    const Tree trees[] = {
        {NOTEBOOK_FOLDERS, [&] { return store().notes_tree().value().folders; }},
        {CHAT_FOLDERS, [&] { return store().chats_tree().value().folders; }},
        {BOARD_FOLDERS, [&] { return store().board_folders().value().folders; }},
    };
    for (const auto& tree : trees) {
        const std::string table(tree.table);
        // c > b > a > c (d hangs under b), s is its own parent, q > p > q; x at the top, y
        // under a folder that is gone.
        exec("INSERT INTO " + table + " (id, parent_id, name, created_at_ms, updated_at_ms) VALUES "
             "('b', 'a', 'b', 0, 0), ('c', 'b', 'c', 0, 0), ('a', 'c', 'a', 0, 0), ('d', 'b', 'd', 0, 0), "
             "('s', 's', 's', 0, 0), ('q', 'p', 'q', 0, 0), ('p', 'q', 'p', 0, 0), ('x', NULL, 'x', 0, 0), "
             "('y', 'gone', 'y', 0, 0)");
        // The loop of a, b and c is cut at a, the pair p and q at p, and s at itself. Folders d
        // and y are in no loop and keep their parents, even though the parent of y does not exist.
        const std::string expected = "a>- b>a c>b d>b p>- q>p s>- x>- y>gone";
        // Each table gets a fresh log directory, so the warnings counted below belong to that
        // table alone.
        test::TempDir logs;
        log::reset_for_tests();
        log::Options options;
        options.console = false;
        options.directory = logs.path;
        options.filter = *log::Filter::parse("warn");
        ASSERT_TRUE(log::install(options));

        // The first load cuts the loops and the second reads the mended rows. Both must show the
        // same tree, and the rows in the table must agree with it after each load.
        for (int load = 0; load < 2; ++load) {
            auto folders = tree.load();
            // Sorting by id makes the text comparable whatever order the loader uses.
            std::sort(folders.begin(), folders.end(), [](const Folder& x, const Folder& y) { return x.id < y.id; });
            std::string shown;
            for (const auto& f : folders) shown += (shown.empty() ? "" : " ") + f.id + ">" + f.parent_id.value_or("-");
            EXPECT_EQ(shown, expected) << table << " load " << load;
            EXPECT_EQ(text("SELECT group_concat(id || '>' || COALESCE(parent_id, '-'), ' ') FROM (SELECT * FROM " + table +
                           " ORDER BY id)"),
                      expected)
                << table;
        }
        // Pending lines have to reach the files before they are read below.
        log::flush_for_tests();
        std::string lines;
        for (const auto& entry : std::filesystem::directory_iterator(logs.path)) {
            std::ifstream in(entry.path());
            lines.append(std::istreambuf_iterator<char>(in), {});
        }
        log::reset_for_tests();
        std::size_t warnings = 0;
        for (auto at = lines.find("pasta em ciclo foi para a raiz"); at != std::string::npos;
             at = lines.find("pasta em ciclo foi para a raiz", at + 1))
            ++warnings;
        // One warning for each of the three loops. Six would mean that the second load mended them
        // again, so the cut had not been stored.
        EXPECT_EQ(warnings, 3u) << lines;
        for (const char* cut : {"pasta=a", "pasta=p", "pasta=s"}) EXPECT_NE(lines.find(cut), std::string::npos) << cut;
        EXPECT_NE(lines.find("tabela=" + table), std::string::npos);
    }
}


TEST_F(Folders, ItemMovesLookInTheirOwnTree) {
    ASSERT_TRUE(store().chat_folder_create("cf", std::nullopt, "chats only"));
    ASSERT_TRUE(store().note_folder_create("nf", std::nullopt, "notes"));
    ASSERT_TRUE(store().note_create("n1", std::nullopt, "t"));
    clock().advance(std::chrono::milliseconds(3));

    // Folder "cf" exists, but only among the chat folders. A note move looks in notebook_folders
    // and so answers NotFound, the same as for a missing note.
    EXPECT_EQ(store().note_move("n1", std::string("cf")).error(), StorageError::NotFound);
    EXPECT_EQ(store().note_move("missing", std::string("nf")).error(), StorageError::NotFound);
    ASSERT_TRUE(store().note_move("n1", std::string("nf")));
    EXPECT_EQ(text("SELECT folder_id FROM notebook_notes WHERE id = 'n1'"), "nf");
    // Filing a note is not an edit: 3 ms later its updated_at_ms is still T0.
    EXPECT_EQ(count("SELECT updated_at_ms FROM notebook_notes WHERE id = 'n1'"), T0);
    ASSERT_TRUE(store().note_move("n1", std::nullopt));
    EXPECT_EQ(text("SELECT folder_id FROM notebook_notes WHERE id = 'n1'"), "<none>");
}

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
    // The ends mix ASCII blanks with an em space, an ideographic space and a no-break space. The
    // blank between a and b stays.
    EXPECT_EQ(trimmed_text(" \t\n\u2003a b\u3000\u00a0"), "a b");
    EXPECT_EQ(trimmed_text("   "), "");
    // Text that starts with a letter of two bytes must come back whole.
    EXPECT_EQ(trimmed_text("ção"), "ção");
    // The no-break space ends a word here as well.
    EXPECT_EQ(first_word("abc\u00a0def"), "abc");
}

} // namespace
} // namespace zel::storage::testing
