// Plug-in key/value data with its quota, and the notes plug-ins create, update and are granted.
#include "support.hpp"

namespace zel::storage::testing {
namespace {

using Plugins = DocumentsTest;

// The last two arguments of the write are the quota in bytes, 10, and the number of keys, 3. A
// refused write is not an error: the call succeeds and holds false.
TEST_F(Plugins, QuotaCountsBytesOfOtherKeysAndTheKeyLimit) {
    struct Step {
        const char* key;
        std::string value;
        bool written;
    };
    // The steps build on each other and cannot be reordered. Rewriting a with five bytes replaces
    // its old six, so the total falls from 10 to 9 and the same write of c that was refused before
    // now fits. The fourth key is refused although its value takes no bytes.
    const Step steps[] = {
        {"a", "123456", true},  // 6
        {"b", "1234", true},    // 10
        {"c", "1", false},      // 11 > 10
        {"a", "12345", true},   // rewrite: 9
        {"c", "1", true},       // 10, three keys
        {"d", "", false},       // fourth key
        {"b", "123", true},     // rewrites still pass
        {"c", "\xc3\xa7", true}, // one two-byte character: 5 + 3 + 2 = 10
        {"c", "\xc3\xa7x", false},
    };
    for (const auto& s : steps) {
        auto r = store().write_plugin_data("p1", s.key, s.value, 10, 3);
        ASSERT_TRUE(r) << s.key;
        EXPECT_EQ(*r, s.written) << s.key << " = " << s.value;
    }
    // The refused last step must leave the earlier value of c in place. The outer result tells
    // whether the read worked, the inner optional whether the key exists.
    EXPECT_EQ(**store().read_plugin_data("p1", "c"), "\xc3\xa7");
    EXPECT_EQ(*store().read_plugin_data("p1", "d"), std::nullopt);
    // Another plug-in has its own quota.
    EXPECT_TRUE(*store().write_plugin_data("p2", "a", "1234567890", 10, 3));
    ASSERT_TRUE(store().delete_plugin_data("p1", "a"));
    // Deleting a key that was never written counts as success.
    ASSERT_TRUE(store().delete_plugin_data("p1", "never"));
    EXPECT_EQ(*store().read_plugin_data("p1", "a"), std::nullopt);
}

TEST_F(Plugins, ListingComparesThePrefixExactly) {
    // The percent sign and the underscore are wildcards in SQL LIKE. With a plain LIKE the prefix
    // a_ would also bring back ab, axb and a/x.
    for (const char* k : {"a/y", "a/x", "ab", "a_b", "axb", "a%", "a%b", "b"}) {
        ASSERT_TRUE(*store().write_plugin_data("p1", k, "1", 1000, 100));
    }
    ASSERT_TRUE(*store().write_plugin_data("p2", "a/z", "1", 1000, 100));
    using V = std::vector<std::string>;
    // Keys come back in byte order, which puts % before /, then _, then the letters. The key a/z
    // belongs to p2 and must not appear.
    EXPECT_EQ(*store().list_plugin_data("p1", ""), (V{"a%", "a%b", "a/x", "a/y", "a_b", "ab", "axb", "b"}));
    EXPECT_EQ(*store().list_plugin_data("p1", "a/"), (V{"a/x", "a/y"}));
    EXPECT_EQ(*store().list_plugin_data("p1", "a_"), (V{"a_b"}));
    EXPECT_EQ(*store().list_plugin_data("p1", "a%"), (V{"a%", "a%b"}));
    EXPECT_EQ(*store().list_plugin_data("p1", "'; DROP TABLE plugin_dados; --"), V{});
    // Eight keys of p1 and one of p2 are still there, so the prefix with the quote was handled as
    // data and not run as SQL.
    EXPECT_EQ(count("SELECT COUNT(*) FROM plugin_dados"), 9);
}

// The counter sits behind a shared pointer, so copies of the returned function go on with one
// sequence and never hand out the same id twice.
std::function<std::string()> new_folder_id() {
    auto n = std::make_shared<int>(0);
    return [n] { return "pasta-" + std::to_string(++*n); };
}

TEST_F(Plugins, SaveResolvesFoldersByFoldedNameUnderEachLevel) {
    ASSERT_TRUE(store().note_folder_create("r", std::nullopt, "reunioes"));
    auto gen = new_folder_id();
    // The first name is trimmed and matches the existing folder r despite its capital and accent.
    // Only Clientes is missing, so it takes the first generated id.
    auto s1 = store().save_plugin_note("p1", {" Reuniões ", "Clientes"}, " Nota ", "corpo", std::nullopt, "n1", gen);
    ASSERT_TRUE(s1);
    EXPECT_TRUE(s1->created);
    EXPECT_EQ(text("SELECT parent_id || '/' || name FROM notebook_folders WHERE id = 'pasta-1'"), "r/Clientes");
    EXPECT_EQ(text("SELECT folder_id || '|' || title || '|' || body FROM notebook_notes WHERE id = 'n1'"),
              "pasta-1|Nota|corpo");

    // Both levels match folders that exist, so no id is drawn from the generator. That is why the
    // next new folder is pasta-2.
    auto s2 = store().save_plugin_note("p1", {"REUNIÕES", "clientes"}, "b", "", std::nullopt, "n2", gen);
    ASSERT_TRUE(s2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notebook_folders"), 2);
    EXPECT_EQ(text("SELECT folder_id FROM notebook_notes WHERE id = 'n2'"), "pasta-1");

    // A / A nests a second A inside the first.
    ASSERT_TRUE(store().save_plugin_note("p1", {"A", "A"}, "c", "", std::nullopt, "n3", gen));
    EXPECT_EQ(text("SELECT parent_id FROM notebook_folders WHERE id = 'pasta-3'"), "pasta-2");
    EXPECT_EQ(text("SELECT folder_id FROM notebook_notes WHERE id = 'n3'"), "pasta-3");
}

TEST_F(Plugins, UpdateOnlyOwnNotesAndReadOnlyOwnOrGranted) {
    auto gen = new_folder_id();
    ASSERT_TRUE(store().save_plugin_note("p1", {}, "minha", "v1", std::nullopt, "n1", gen));
    ASSERT_TRUE(store().save_plugin_note("p2", {}, "alheia", "x", std::nullopt, "n2", gen));
    ASSERT_TRUE(store().note_create("u1", std::nullopt, "do usuário"));
    clock().advance(std::chrono::milliseconds(2));

    // When the plug-in owns the target note, the folder path and the spare id nX go unused: the
    // note keeps its id, and no folder is made. The title is still trimmed.
    auto upd = store().save_plugin_note("p1", {"ignorada"}, " novo ", "v2", std::string("n1"), "nX", gen);
    ASSERT_TRUE(upd);
    EXPECT_EQ(upd->id, "n1");
    EXPECT_FALSE(upd->created);
    auto n1 = **store().read_plugin_note("p1", "n1");
    EXPECT_EQ(n1.title, "novo");
    EXPECT_EQ(n1.body, "v2");
    EXPECT_EQ(n1.updated_at_ms, T0 + 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notebook_folders"), 0);

    // Another plug-in's note, or one only granted, is never updated: a new note is made.
    ASSERT_TRUE(*store().grant_plugin_notes("p1", {"u1"}) == (std::vector<GrantedNote>{{"u1", "do usuário"}}));
    // Each target exists but was not created by p1, so the save falls back to the spare id and
    // leaves the target as it was.
    for (const char* target : {"n2", "u1"}) {
        auto r = store().save_plugin_note("p1", {}, "t", "novo", std::string(target), std::string("new-") + target, gen);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->created);
        EXPECT_EQ(r->id, std::string("new-") + target);
    }
    EXPECT_EQ(text("SELECT body FROM notebook_notes WHERE id = 'n2'"), "x");

    EXPECT_TRUE(*store().read_plugin_note("p1", "u1"));
    // A refused read is a successful call with an empty optional, the same answer a deleted note
    // gives below, so the plug-in cannot tell the two apart.
    EXPECT_FALSE(*store().read_plugin_note("p1", "n2"));
    EXPECT_FALSE(*store().read_plugin_note("p3", "n1"));
    ASSERT_TRUE(store().note_delete("n1"));
    EXPECT_FALSE(*store().read_plugin_note("p1", "n1"));
}

TEST_F(Plugins, GrantSkipsMissingNotesAndKeepsOneRow) {
    ASSERT_TRUE(store().note_create("a", std::nullopt, "A"));
    ASSERT_TRUE(store().note_create("b", std::nullopt, "B"));
    // The answer follows the request, repeats included, and leaves out the missing id: three
    // entries for four ids. The table keeps one row per note, hence the count of 2.
    auto g = store().grant_plugin_notes("p1", {"b", "missing", "a", "b"});
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, (std::vector<GrantedNote>{{"b", "B"}, {"a", "A"}, {"b", "B"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM plugin_notas_lidas"), 2);
}

} // namespace
} // namespace zel::storage::testing
