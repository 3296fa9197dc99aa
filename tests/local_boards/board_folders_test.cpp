// The board folders through their commands: names and board ids judged before the store, the
// tree's answer, deletion moving contents up one level, and "boards:folders-changed" exactly
// once after each success and never after a failure.
#include "workspace/support.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <regex>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

// Works only through the commands, reads included, so the checks see the answers a caller would
// get. The one exception is the test that plants a damaged row by SQL.
class BoardFolders : public WorkspaceFixture {
protected:
    // The answer of a call, or its failure code.
    struct Answer {
        std::string code; // empty on success
        json::Value value;
    };
    // code_of gets the same command and arguments, but only when invoke reports a failure; a
    // success leaves the code empty.
    Answer call(const std::string& command, const Json& args = Json::object()) {
        auto [done, value] = invoke(command, args.dump());
        return {done ? "" : code_of(command, args.dump()), value};
    }
    // Counts from the start of the test, and each folder() used for set-up adds one, so checks
    // compare with a value taken just before the call.
    std::size_t announced() const { return events->count("boards:folders-changed"); }
    // No parent is sent as an explicit null, meaning the top level. A failed creation is recorded
    // without stopping the test and yields an empty id.
    std::string folder(const std::string& name, std::optional<std::string> parent = std::nullopt) {
        auto a = call("board_folder_create", {{"parentId", parent ? Json(*parent) : Json(nullptr)}, {"name", name}});
        EXPECT_EQ(a.code, "") << name;
        return a.value.is_string() ? a.value.get<std::string>() : "";
    }
    json::Value tree() { return call("board_folders").value; }
    json::Value folder_row(const std::string& id) {
        // The answer is kept in a local because indexing returns a reference into it; looping over
        // tree()["folders"] directly could leave that reference dangling. A folder that is not
        // listed comes back as JSON null.
        const auto all = tree();
        for (const auto& f : all["folders"])
            if (f["id"] == id) return f;
        return nullptr;
    }
    // Where each listed board sits.
    std::map<std::string, std::string> places() {
        std::map<std::string, std::string> out;
        const auto all = tree();
        for (const auto& p : all["places"]) out[p["boardId"].get<std::string>()] = p["folderId"].get<std::string>();
        return out;
    }
    // nullopt covers both a top-level folder and one that is not listed. Use folder_row to tell
    // them apart.
    std::optional<std::string> parent_of(const std::string& id) {
        const auto row = folder_row(id);
        if (row.is_null() || row["parentId"].is_null()) return std::nullopt;
        return row["parentId"].get<std::string>();
    }
};

// Each refused or accepted call with what it leaves behind: the code, and whether the event went
// out exactly once (success) or not at all (failure).
TEST_F(BoardFolders, EveryChangeIsJudgedAndAnnouncedOnceOnlyWhenItSucceeds) {
    // A chain of three, so that a move can be tried under a descendant two levels down and not
    // just under a direct child.
    const auto top = folder("Projetos");
    const auto inner = folder("Clientes", top);
    const auto deepest = folder("Abertos", inner);
    const auto start = announced();
    const std::string board129(129, 'b');
    struct Case {
        const char* what;
        std::string command;
        Json args;
        std::string code;
    };
    // Blank covers more than ASCII: the first name mixes spaces, a tab and the wide space U+3000.
    // Moving top under deepest would close the cycle top, inner, deepest, top and cut all three
    // off from the top level, so it is refused like a move under itself.
    const std::vector<Case> cases{
        {"blank name", "board_folder_create", {{"parentId", nullptr}, {"name", " \t\u3000 "}}, "invalid"},
        {"missing parent", "board_folder_create", {{"parentId", "nada"}, {"name", "x"}}, "not_found"},
        {"blank rename", "board_folder_rename", {{"id", top}, {"name", "  "}}, "invalid"},
        {"rename missing", "board_folder_rename", {{"id", "nada"}, {"name", "x"}}, "not_found"},
        {"move under itself", "board_folder_move", {{"id", top}, {"parentId", top}}, "invalid"},
        {"move below itself", "board_folder_move", {{"id", top}, {"parentId", deepest}}, "invalid"},
        {"move missing", "board_folder_move", {{"id", "nada"}, {"parentId", nullptr}}, "not_found"},
        {"move under missing", "board_folder_move", {{"id", inner}, {"parentId", "nada"}}, "not_found"},
        {"delete missing", "board_folder_delete", {{"id", "nada"}}, "not_found"},
        {"board id of 129 bytes", "board_move", {{"boardId", board129}, {"folderId", top}}, "invalid"},
        {"blank board id", "board_move", {{"boardId", "   "}, {"folderId", top}}, "invalid"},
        {"board into missing folder", "board_move", {{"boardId", "b1"}, {"folderId", "nada"}}, "not_found"},
    };
    for (const auto& c : cases) {
        const auto before = announced();
        EXPECT_EQ(call(c.command, c.args).code, c.code) << c.what;
        EXPECT_EQ(announced(), before) << c.what;
    }
    EXPECT_EQ(announced(), start);
    // The refused calls left the three folders and no board place, so a failure has no partial
    // effect.
    EXPECT_EQ(tree()["folders"].size(), 3u);
    EXPECT_TRUE(places().empty());

    // These run in order on the same tree and their effects are checked together afterwards. 128
    // bytes is the longest board id accepted, one less than the refused one. Sending a board to
    // the top when it has no place still counts as a success and is announced.
    const std::vector<Case> accepted{
        {"rename", "board_folder_rename", {{"id", inner}, {"name", "Clientes 2026"}}, ""},
        {"move to the top", "board_folder_move", {{"id", deepest}, {"parentId", nullptr}}, ""},
        {"board of 128 bytes", "board_move", {{"boardId", std::string(128, 'b')}, {"folderId", top}}, ""},
        {"board to the top without a place", "board_move", {{"boardId", "sem-lugar"}, {"folderId", nullptr}}, ""},
        {"board with blanks around", "board_move", {{"boardId", "  b-2 \n"}, {"folderId", inner}}, ""},
    };
    for (const auto& c : accepted) {
        const auto before = announced();
        EXPECT_EQ(call(c.command, c.args).code, "") << c.what;
        EXPECT_EQ(announced(), before + 1) << c.what;
    }
    EXPECT_EQ(parent_of(deepest), std::nullopt);
    // "b-2" shows the id is stored trimmed. "sem-lugar" is absent because a board at the top has
    // no place entry.
    EXPECT_EQ(places(), (std::map<std::string, std::string>{{std::string(128, 'b'), top}, {"b-2", inner}}));
    // Reading the tree announces nothing.
    const auto before = announced();
    (void)tree();
    EXPECT_EQ(announced(), before);
}

TEST_F(BoardFolders, NewFoldersHaveFreshIdsAndCleanNamesOfAtMostThreeHundredCharacters) {
    // Accepts lowercase version 4 ids only: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    static const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // The ç takes two bytes and is the 300th character, so the cut must count characters: the kept
    // name is 301 bytes long, and a cut at 300 bytes would split the ç. Trimming comes before the
    // cut; if the two leading spaces counted, only 298 x would remain.
    const std::string long_name = std::string(299, 'x') + "\xc3\xa7" + "yz"; // 302 characters
    const auto a = folder("  " + long_name + "  ");
    // The leading character is a no-break space, which must be trimmed like the tab at the end.
    const auto b = folder("\u00a0Reunião\t");
    EXPECT_TRUE(std::regex_match(a, uuid_v4)) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(folder_row(a)["name"], std::string(299, 'x') + "\xc3\xa7");
    EXPECT_EQ(folder_row(b)["name"], "Reunião");
    EXPECT_TRUE(folder_row(a)["parentId"].is_null());
    EXPECT_EQ(folder_row(a)["createdAtMs"], folder_row(a)["updatedAtMs"]);
    EXPECT_EQ(announced(), 2u);
}

TEST_F(BoardFolders, RenamingTouchesTheUpdateTimeAndMovingDoesNot) {
    const auto a = folder("A");
    const auto b = folder("B");
    const auto created = folder_row(a)["updatedAtMs"];
    clock->advance(std::chrono::milliseconds(5000));
    ASSERT_EQ(call("board_folder_move", {{"id", a}, {"parentId", b}}).code, "");
    EXPECT_EQ(folder_row(a)["updatedAtMs"], created);
    clock->advance(std::chrono::milliseconds(5000));
    ASSERT_EQ(call("board_folder_rename", {{"id", a}, {"name", "A2"}}).code, "");
    // The clock moved 5000 ms before the move and 5000 ms before the rename. A difference of 10000
    // means the rename stamped the current time; the check after the move already showed that
    // moving left the stamp alone.
    EXPECT_EQ(folder_row(a)["updatedAtMs"].get<std::int64_t>(), created.get<std::int64_t>() + 10000);
    EXPECT_EQ(folder_row(a)["createdAtMs"], created);
}

// Only the one folder goes: its sub-folders (with their own sub-trees) and its boards move up one
// level; a folder at the top leaves its boards at the top, where no place is listed.
TEST_F(BoardFolders, DeletingAFolderMovesItsContentsUpOneLevel) {
    // Builds Pai > Apagada > (Filha 1 > Neta, Filha 2), with b1 to b3 in Apagada and b4 in Neta,
    // so that direct contents can be told from deeper ones.
    const auto parent = folder("Pai");
    const auto doomed = folder("Apagada", parent);
    const auto child1 = folder("Filha 1", doomed);
    const auto child2 = folder("Filha 2", doomed);
    const auto grandchild = folder("Neta", child1);
    for (const auto* b : {"b1", "b2", "b3"})
        ASSERT_EQ(call("board_move", {{"boardId", b}, {"folderId", doomed}}).code, "");
    ASSERT_EQ(call("board_move", {{"boardId", "b4"}, {"folderId", grandchild}}).code, "");
    const auto before = announced();
    ASSERT_EQ(call("board_folder_delete", {{"id", doomed}}).code, "");
    // Two folders and three boards change place, yet the whole deletion is announced once.
    EXPECT_EQ(announced(), before + 1);
    EXPECT_TRUE(folder_row(doomed).is_null());
    EXPECT_EQ(parent_of(child1), parent);
    EXPECT_EQ(parent_of(child2), parent);
    // Only direct contents are re-attached. Neta stays under Filha 1 and b4 stays in Neta, so the
    // sub-tree moves as one piece.
    EXPECT_EQ(parent_of(grandchild), child1);
    EXPECT_EQ(places(), (std::map<std::string, std::string>{{"b1", parent}, {"b2", parent}, {"b3", parent}, {"b4", grandchild}}));
    EXPECT_EQ(call("board_folder_delete", {{"id", doomed}}).code, "not_found");
    EXPECT_EQ(announced(), before + 1);

    // Pai has no parent, so Filha 1 becomes top-level and b1 to b3, which had moved up into Pai,
    // lose their place entries. b4 keeps its place because its folder was not touched.
    ASSERT_EQ(call("board_folder_delete", {{"id", parent}}).code, "");
    EXPECT_EQ(parent_of(child1), std::nullopt);
    EXPECT_EQ(places(), (std::map<std::string, std::string>{{"b4", grandchild}}));
}

// A restored table may hold a folder recorded as its own parent: it counts as a top-level one.
TEST_F(BoardFolders, AFolderThatIsItsOwnParentDeletesAsATopLevelOne) {
    const auto loop = folder("Laço");
    const auto child = folder("Filha", loop);
    ASSERT_EQ(call("board_move", {{"boardId", "b1"}, {"folderId", loop}}).code, "");
    // Written straight to the table because board_folder_move refuses a folder as its own parent
    // with "invalid".
    ASSERT_TRUE(store->with_conn([&](storage::Conn& c) {
        c.run("UPDATE board_folders SET parent_id = id WHERE id = ?1", loop);
        return storage::Result<void>();
    }));
    ASSERT_EQ(call("board_folder_delete", {{"id", loop}}).code, "");
    // Moving contents up to the recorded parent would attach them to the very folder being
    // deleted. Treating the loop as top-level gives the child no parent and drops the place of b1.
    EXPECT_EQ(parent_of(child), std::nullopt);
    EXPECT_TRUE(places().empty());
}

} // namespace
} // namespace zel::test
