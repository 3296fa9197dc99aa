// The notebook commands through the dispatcher: cleaning of names and titles, new ids, the
// folder rules, "notebook:changed" only after a success, the search and the meeting indexes.
#include "workspace/support.hpp"

#include <gmock/gmock.h>

#include <regex>

namespace zel::test {
namespace {

// Shortcuts around the notebook commands. Calls go through the dispatcher as JSON text, so the
// tests see what the interface would see; only meetings are written straight to the store.
class Notebook : public WorkspaceFixture {
protected:
    // The answer of a call that must succeed.
    json::Value ok(std::string name, const json::Value& args = json::Value::object()) {
        // A failure is recorded but does not stop the test, because a function that returns a
        // value cannot use ASSERT. The caller then gets the error text in place of the answer.
        auto [done, value] = invoke(std::move(name), json::write(args));
        EXPECT_TRUE(done) << json::write(value);
        return value;
    }
    // Gives an empty string when the call succeeds, so one comparison covers success and failure.
    std::string code(std::string name, const json::Value& args) { return code_of(std::move(name), json::write(args)); }
    // Counts since the last events->clear(), so a test that creates rows first has to clear before
    // it counts.
    std::size_t notices() const { return events->count("notebook:changed"); }

    std::string new_folder(std::string name, std::optional<std::string> parent = std::nullopt) {
        json::Value args = json::Value::object();
        args["name"] = std::move(name);
        // A missing parent is sent as an explicit null, which means the top level.
        args["parentId"] = parent ? json::Value(*parent) : json::Value(nullptr);
        return ok("notebook_create_folder", args).get<std::string>();
    }
    std::string new_note(std::string title, std::optional<std::string> folder = std::nullopt) {
        json::Value args = json::Value::object();
        args["title"] = std::move(title);
        args["folderId"] = folder ? json::Value(*folder) : json::Value(nullptr);
        return ok("notebook_create_note", args).get<std::string>();
    }
    json::Value note(const std::string& id) { return ok("notebook_get", {{"id", id}}); }
    json::Value folder(const std::string& id) {
        // The tree is kept in a variable because the loop runs over a part of it; looping over a
        // member of the temporary answer would leave the loop with a destroyed object. The folders
        // come as one flat list, so nested ones are found here too.
        const auto tree = ok("notebook_tree");
        for (const auto& f : tree["folders"])
            if (f["id"] == id) return f;
        // Null when the tree has no such folder.
        return nullptr;
    }
    std::vector<std::string> search(const std::string& text) {
        std::vector<std::string> ids;
        // Here the loop runs over the answer itself, which lives as long as the loop does. The ids
        // keep the order in which the search gave them.
        for (const auto& hit : ok("notebook_search", {{"text", text}})) ids.push_back(hit["id"].get<std::string>());
        return ids;
    }
    void add_meeting(std::string id, std::string title, std::string notes, std::string shared, std::int64_t at) {
        auto m = meeting(std::move(id), std::move(title));
        m.notes = std::move(notes);
        m.shared_notes = std::move(shared);
        m.started_at_ms = at;
        // ASSERT in a helper leaves only the helper: the failure is recorded, and the test goes on
        // without this meeting.
        ASSERT_TRUE(store->insert_meeting(m));
    }
};

bool is_uuid_v4(const std::string& id) {
    // The fixed 4 is the version and the digit from 8 to b the variant of a random UUID. Only
    // lower-case digits match. Being static, the pattern is compiled once.
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(id, form);
}

TEST_F(Notebook, NewNoteWithoutFolderOrTitleIsAnEmptyNoteAtTheTop) {
    // Both keys are given as null, which must count as "no folder" and "no title" and not as wrong
    // types.
    const auto id = ok("notebook_create_note", {{"folderId", nullptr}, {"title", nullptr}}).get<std::string>();
    EXPECT_TRUE(is_uuid_v4(id)) << id;
    const auto n = note(id);
    EXPECT_TRUE(n["folderId"].is_null());
    EXPECT_EQ(n["title"], "");
    EXPECT_EQ(n["body"], "");
    // A new note has not been changed yet, so its two times are the same.
    EXPECT_EQ(n["createdAtMs"], n["updatedAtMs"]);
    // The one event comes from creating the note; reading it back adds none.
    EXPECT_EQ(notices(), 1u);
}

// Names and titles: White_Space trimmed, cut to 300 characters (not bytes), no space left at
// the cut; a blank folder name refused before the store, a blank title stored empty.
TEST_F(Notebook, NamesAndTitlesAreCleanedAndCut) {
    // Counting bytes would cut this name after 300 of its 301, in the middle of the last letter.
    // It must come through whole, and with one more letter typed after it only that letter goes.
    const std::string accented = std::string(299, 'x') + "ç";  // 300 characters, 301 bytes
    // 301 characters: the cut drops the "z" and leaves a space at the end, so the text has to be
    // trimmed again after the cut. 299 characters remain.
    const std::string at_cut = std::string(299, 'y') + " z";    // the 300th character is a space
    struct Case {
        std::string typed;
        std::string kept;
    };
    // The first row has a no-break space and an ideographic space at its ends, which trimming
    // ASCII blanks alone would leave in place.
    const Case cases[] = {
        {"\u00a0\t Planejamento \u3000\n", "Planejamento"},
        {accented + "é", accented},
        {at_cut, std::string(299, 'y')},
        {std::string(301, 'w'), std::string(300, 'w')},
    };
    // This folder and this note are renamed again in each round, so creating and renaming are held
    // to the same rules.
    const auto f = new_folder("pasta");
    const auto n = new_note("nota");
    for (const auto& c : cases) {
        EXPECT_EQ(note(new_note(c.typed))["title"], c.kept);
        EXPECT_EQ(folder(new_folder(c.typed))["name"], c.kept);
        ok("notebook_rename_note", {{"id", n}, {"title", c.typed}});
        EXPECT_EQ(note(n)["title"], c.kept);
        ok("notebook_rename_folder", {{"id", f}, {"name", c.typed}});
        EXPECT_EQ(folder(f)["name"], c.kept);
    }

    // The loop above sent many events; from here on only the blank names count.
    events->clear();
    ok("notebook_rename_note", {{"id", n}, {"title", " \u2003 "}});
    EXPECT_EQ(note(n)["title"], "");
    EXPECT_EQ(notices(), 1u);
    // Taken before the refused calls, because the rounds above left several folders in the tree.
    // The same number afterwards shows that nothing was stored.
    const auto folders = ok("notebook_tree")["folders"].size();
    EXPECT_EQ(code("notebook_create_folder", {{"parentId", nullptr}, {"name", " \u00a0 "}}), "invalid");
    EXPECT_EQ(code("notebook_rename_folder", {{"id", f}, {"name", "\t"}}), "invalid");
    EXPECT_EQ(ok("notebook_tree")["folders"].size(), folders);
    // Still the one event of the renamed note; neither refused folder name sent another.
    EXPECT_EQ(notices(), 1u);
}

// The folder rules every folder tree shares, through the commands: the row names the tree's
// create and move commands and its event.
TEST_F(Notebook, FolderRulesTable) {
    struct Tree {
        const char* create;
        const char* move;
        const char* parent_key;
        const char* event;
    };
    // Both trees have to pass the same checks, so a rule changed for one of them alone shows up
    // here.
    const Tree trees[] = {{"notebook_create_folder", "notebook_move_folder", "parentId", "notebook:changed"},
                          {"chat_folder_create", "chat_folder_move", "parentId", "chats:changed"}};
    for (const auto& t : trees) {
        // Names the tree in every failure message, since the checks below are shared by both rows.
        SCOPED_TRACE(t.create);
        auto create = [&](const std::string& name, const json::Value& parent) {
            return ok(t.create, {{t.parent_key, parent}, {"name", name}}).get<std::string>();
        };
        // Unlike create, this returns the code and not the answer, because most of the moves are
        // meant to fail.
        auto move = [&](const std::string& id, const json::Value& parent) {
            return code(t.move, {{"id", id}, {t.parent_key, parent}});
        };
        // Builds a chain: A at the top, B inside A and C inside B.
        const auto a = create("A", nullptr);
        const auto b = create("B", a);
        const auto c = create("C", b);
        // Drops the three events of the creations, so the count starts at zero.
        events->clear();
        struct Case {
            std::string id;
            json::Value parent;
            std::string code; // "" for a success
        };
        // The rows run in this order on one tree. The first three would close a loop and must
        // leave the chain as it was. Moving B to the parent it already has is still a success and
        // sends its event. C then goes to the top and from there into A, so the table ends with
        // three events.
        const Case cases[] = {
            {a, a, "invalid"},                 // into itself
            {a, b, "invalid"},                 // into its child
            {a, c, "invalid"},                 // into a grandchild
            {a, "nenhuma", "not_found"},       // a parent that does not exist
            {"nenhuma", nullptr, "not_found"}, // a folder that does not exist
            {b, a, ""},                        // to the parent it already has
            {c, nullptr, ""},                  // to the top
            {c, a, ""},
        };
        std::size_t successes = 0;
        for (const auto& k : cases) {
            EXPECT_EQ(move(k.id, k.parent), k.code) << json::write(k.parent);
            if (k.code.empty()) ++successes;
            // Checked after every row and not only at the end, so an event sent by a failed move
            // is reported at that move.
            EXPECT_EQ(events->count(t.event), successes) << "an event for each success, none for a failure";
        }
        // Creating checks its parent as moving does: a folder that is not there gives not_found,
        // and the count of events stays where it was.
        EXPECT_EQ(code(t.create, {{t.parent_key, "nenhuma"}, {"name", "x"}}), "not_found");
        EXPECT_EQ(events->count(t.event), successes);
    }
}

TEST_F(Notebook, FolderMoveWalksAtMostAThousandParents) {
    std::optional<std::string> parent;
    // Makes 1001 folders, each inside the one before, with f0 at the top and f1000 at the bottom.
    // They go straight into the store, so they send no events.
    for (int i = 0; i <= 1000; ++i) {
        const auto id = "f" + std::to_string(i);
        ASSERT_TRUE(store->note_folder_create(id, parent, id));
        parent = id;
    }
    ASSERT_TRUE(store->note_folder_create("solta", std::nullopt, "solta"));
    // The loose folder is nowhere in the chain, so there is no loop to find and the depth alone is
    // the reason for "invalid". Above f1000 there are a thousand folders, f999 down to f0.
    EXPECT_EQ(code("notebook_move_folder", {{"id", "solta"}, {"parentId", "f1000"}}), "invalid");
    // The walk from f900 reaches the top after 900 parents, within the limit, so the same move
    // works.
    EXPECT_EQ(code("notebook_move_folder", {{"id", "solta"}, {"parentId", "f900"}}), "");
    // Only the move that succeeded sent an event.
    EXPECT_EQ(notices(), 1u);
}

TEST_F(Notebook, MissingRowsGiveNotFoundAndNoEvent) {
    // An id that no row has, used for notes and folders alike.
    const json::Value none = "nenhuma";
    EXPECT_EQ(code("notebook_get", {{"id", none}}), "not_found");
    EXPECT_EQ(code("notebook_rename_note", {{"id", none}, {"title", "t"}}), "not_found");
    EXPECT_EQ(code("notebook_save_body", {{"id", none}, {"body", "b"}}), "not_found");
    EXPECT_EQ(code("notebook_move_note", {{"id", none}, {"folderId", nullptr}}), "not_found");
    EXPECT_EQ(code("notebook_delete_note", {{"id", none}}), "not_found");
    EXPECT_EQ(code("notebook_rename_folder", {{"id", none}, {"name", "n"}}), "not_found");
    EXPECT_EQ(code("notebook_delete_folder", {{"id", none}}), "not_found");
    EXPECT_EQ(code("notebook_create_note", {{"folderId", none}, {"title", "t"}}), "not_found");
    const auto n = new_note("n");
    // Creating the note sent an event of its own, which must not be counted below.
    events->clear();
    // The note exists here and the folder does not: a missing target is answered like a missing
    // row.
    EXPECT_EQ(code("notebook_move_note", {{"id", n}, {"folderId", none}}), "not_found");
    EXPECT_EQ(notices(), 0u);
    // None of the calls made the missing folder on the way.
    EXPECT_TRUE(ok("notebook_tree")["folders"].empty());
}

TEST_F(Notebook, BodyIsStoredAsSentWithoutAnEvent) {
    const auto n = new_note("n");
    events->clear();
    const auto before = note(n)["updatedAtMs"].get<std::int64_t>();
    // The tests' clock moves only when told to, so the new time can be checked exactly: the old
    // one plus 7.
    clock->advance(std::chrono::milliseconds(7));
    // Blank lines at both ends, spaces at the end of a line and a fenced block, all of which a
    // cleaning like that of titles would change.
    const std::string body = "\n\n  # Título  \n\n```kanban\nid: abcdefgh\n```\n\n";
    ok("notebook_save_body", {{"id", n}, {"body", body}});
    EXPECT_EQ(note(n)["body"], body);
    EXPECT_EQ(note(n)["updatedAtMs"], before + 7);
    // Saving a body is the one change here that stays silent, unlike renaming, moving or deleting.
    EXPECT_EQ(notices(), 0u);
}

TEST_F(Notebook, MovingAndDeletingChangeTheTree) {
    const auto a = new_folder("A");
    const auto b = new_folder("B", a);
    const auto outside = new_note("fora");
    const auto in_a = new_note("em a", a);
    const auto in_b = new_note("em b", b);
    // The outside note goes into B and back to the top. Where it lies when A is deleted decides
    // whether it survives, so the second move matters for what follows.
    ok("notebook_move_note", {{"id", outside}, {"folderId", b}});
    EXPECT_EQ(note(outside)["folderId"], b);
    ok("notebook_move_note", {{"id", outside}, {"folderId", nullptr}});
    EXPECT_TRUE(note(outside)["folderId"].is_null());
    events->clear();
    // Deleting A takes B with it, and the notes inside both, yet the whole removal sends a single
    // event.
    ok("notebook_delete_folder", {{"id", a}});
    EXPECT_EQ(notices(), 1u);
    const auto tree = ok("notebook_tree");
    // The folders are gone at every level, and only the note at the top is left.
    EXPECT_TRUE(tree["folders"].empty());
    ASSERT_EQ(tree["notes"].size(), 1u);
    EXPECT_EQ(tree["notes"][0]["id"], outside);
    EXPECT_EQ(code("notebook_get", {{"id", in_a}}), "not_found");
    EXPECT_EQ(code("notebook_get", {{"id", in_b}}), "not_found");
    ok("notebook_delete_note", {{"id", outside}});
    // One event for the folder and one for the note, counted from the clear above.
    EXPECT_EQ(notices(), 2u);
    EXPECT_TRUE(ok("notebook_tree")["notes"].empty());
}

TEST_F(Notebook, SearchFindsNotesAndMeetingNotesByWordPrefixesWithoutAccents) {
    const auto n = new_note("Planos");
    ok("notebook_save_body", {{"id", n}, {"body", "O orçamento de março ficou aprovado."}});
    // Only the title has the word; both of the meeting's notes are empty.
    add_meeting("m:1", "Orçamento anual", "", "", 1'700'000'000'000);

    // Kept whole and not reduced to ids by search(), because the snippets are checked as well.
    const auto hits = ok("notebook_search", {{"text", "orcamento"}});
    std::vector<std::string> ids;
    for (const auto& h : hits) ids.push_back(h["id"].get<std::string>());
    // The title is enough for a meeting to be found twice, once for its private and once for its
    // shared notes, and the prefix of the id tells which. The order is left open.
    EXPECT_THAT(ids, ::testing::UnorderedElementsAre(n, "privada:m:1", "compartilhada:m:1"));
    for (const auto& h : hits) {
        const auto snippet = h["trecho"].get<std::string>();
        // The found term stands between the characters 02 and 03. The search leaves out its first
        // letter, which is "o" in the note and "O" in the title.
        EXPECT_NE(snippet.find("rçamento\x03"), std::string::npos) << snippet; // the marked term, either case
        // The opening mark and that first letter take one byte each. In "O \x02orçamento\x03" the
        // mark is at 2 and the "r" at 4, so nothing else may stand between them.
        EXPECT_EQ(snippet.find("\x02") + 2, snippet.find("rçamento\x03")) << snippet;
    }
    // "marc" begins "março" and "apro" begins "aprovado". The next search fails because "zzz"
    // begins nothing, although "marc" still matches.
    EXPECT_THAT(search("marc apro"), ::testing::ElementsAre(n)); // prefixes, every word required
    EXPECT_THAT(search("marc zzz"), ::testing::IsEmpty());
    // Ten words: only the first eight count, so the last two need not match.
    EXPECT_THAT(search("o orcamento de marco ficou aprovado o de inexistente tambem"), ::testing::ElementsAre(n));
    // With no word left to look for, the answer is an empty list and neither an error nor every
    // note.
    for (const char* nothing : {"", "   ", "!!! ... ?"}) EXPECT_THAT(search(nothing), ::testing::IsEmpty());
}

TEST_F(Notebook, MeetingNotesIndexCountsWhatIsNotOnlySpaces) {
    // Holds nothing but spaces and is therefore left out of the index, which is why three of the
    // four meetings are expected.
    add_meeting("vazia", "Vazia", "   ", "", 1);
    // A line break alone counts as something written, while the two spaces in the shared notes do
    // not. This meeting is listed with private true and shared false.
    add_meeting("quebra", "Quebra", "\n", "  ", 2);
    add_meeting("ambas", "Ambas", "a", " b ", 3);
    add_meeting("compartilhada", "Só compartilhada", "", "x", 4);
    const auto index = ok("meeting_notes_index");
    // The rest of the test reads these three by position. They come with the latest start first:
    // 4, 3 and 2.
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(json::write(index[0]),
              R"({"meetingId":"compartilhada","title":"Só compartilhada","startedAtMs":4,"private":false,"shared":true})");
    EXPECT_EQ(index[1]["meetingId"], "ambas");
    EXPECT_EQ(index[1]["private"], true);
    EXPECT_EQ(index[1]["shared"], true);
    EXPECT_EQ(index[2]["meetingId"], "quebra");
    EXPECT_EQ(index[2]["private"], true);
    EXPECT_EQ(index[2]["shared"], false);
}

TEST_F(Notebook, MeetingBoardsIndexReadsFencedBlocks) {
    // Ids shorter than eight characters or with a hyphen are passed over. The third block is
    // accepted once its spaces and carriage returns are trimmed, and the fourth repeats that id,
    // so it adds no row. A "lousa" block has no "id:" and takes the first word of its line. The
    // last fence has no line to read an id from and gives nothing.
    const std::string private_text = "```kanban\nid: abc1234\n```\n"            // 7 characters
                                     "```kanban\nid: abcd-efgh\n```\n"          // a hyphen
                                     "  ```kanban  \r\nid:  quadro01 \r\n```\n" // trimmed fence and id
                                     "```kanban\nid: quadro01\n```\n"           // the same id again
                                     "```lousa\nlousa12345 segunda palavra\n```\n"
                                     "```lousa";                                // no line after it
    // The same id as in the private notes. Repeats are dropped within one text only, so it is
    // listed again here, and the missing newline after the last fence does no harm.
    const std::string shared_text = "```kanban\nid: quadro01\n```";
    add_meeting("m", "Planejamento", private_text, shared_text, 10);
    // Has no fenced block, so it adds no row, although it started later than the other meeting.
    add_meeting("sem", "Sem quadros", "texto", "", 20);
    const auto boards = ok("meeting_boards_index");
    // Each board becomes one line of meeting, side, kind and id, so a single comparison checks the
    // content and the order.
    std::vector<std::string> rows;
    for (const auto& b : boards)
        rows.push_back(b["meetingId"].get<std::string>() + "/" + b["qual"].get<std::string>() + "/" +
                       b["kind"].get<std::string>() + "/" + b["id"].get<std::string>());
    // The private notes come before the shared ones, and inside a text the blocks keep their
    // places, "quadro01" before "lousa12345".
    EXPECT_THAT(rows, ::testing::ElementsAre("m/privada/kanban/quadro01", "m/privada/lousa/lousa12345",
                                             "m/compartilhada/kanban/quadro01"));
    // Keeps the lines below from reading the first element of an empty list.
    ASSERT_FALSE(boards.empty());
    EXPECT_EQ(boards[0]["title"], "Planejamento");
    EXPECT_EQ(boards[0]["startedAtMs"], 10);
}

} // namespace
} // namespace zel::test
