// What a chat sends of the notebook (the folder line, the note index, the chosen notes) and how
// the core reads the note proposals of an answer.
#include "chat/notes.hpp"

#include "workspace/support.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using chat::notes::Proposal;
using testing::ElementsAre;
namespace anot = chat::notes;

// The header must bring its own final line feed, because the "---" is appended straight after it.
// An empty header puts the hyphens right below the marker.
std::string block(std::string_view header, std::string_view content = "corpo") {
    return "`````zel-anotacao\n" + std::string(header) + "---\n" + std::string(content) + "\n`````";
}

storage::StoredChatMessage said(std::string role, std::string text) {
    storage::StoredChatMessage m;
    m.role = std::move(role);
    m.text = std::move(text);
    return m;
}

TEST(NoteProposals, HeadersAreReadByTheirExactNames) {
    const auto one = block("acao: atualizar\nid: n-1\ntitulo: Plano\npasta: A / B\n");
    auto found = anot::proposals("Veja:\n" + one + "\nfim");
    ASSERT_EQ(found.size(), 1u);
    // "Veja:\n" is 6 bytes, so the block starts at 6 and its end is exclusive. The folder line is
    // in the header but has no field in Proposal, so it leaves no trace here.
    EXPECT_EQ(found[0], (Proposal{6, 6 + one.size(), "atualizar", "Plano", "n-1"}));
    struct Case {
        std::string header;
        Proposal read;
    };
    const std::vector<Case> cases = {
        // A capitalised name is not the core's: the field stays empty.
        {"Acao: criar\ntitulo:  X  \n", {0, 0, "", "X", std::nullopt}},
        {"acao: criar\r\nid:   \r\ntitulo: A: b\r\n", {0, 0, "criar", "A: b", std::nullopt}},
        {"titulo: primeiro\ntitulo: segundo\nsem dois pontos\n", {0, 0, "", "segundo", std::nullopt}},
        {"acao: remover\nid: x\n", {0, 0, "remover", "", "x"}},
        {"", {0, 0, "", "", std::nullopt}},
    };
    for (const auto& c : cases) {
        auto got = anot::proposals(block(c.header));
        ASSERT_EQ(got.size(), 1u) << c.header;
        // The cases carry 0 for both positions; these were checked above and would only repeat the
        // length of each header.
        got[0].start = got[0].end = 0;
        EXPECT_EQ(got[0], c.read) << c.header;
    }
    // A line of four hyphens ends the header too; the marker's own line is the first header line.
    auto dashes = anot::proposals("`````zel-anotacao titulo: na linha\nacao: criar\n----\ntitulo: conteúdo\n`````");
    ASSERT_EQ(dashes.size(), 1u);
    // A later title in the same header wins, as "segundo" did above, so "na linha" also proves
    // that the line after the hyphens was not read as header.
    EXPECT_EQ(dashes[0].title, "na linha");
    EXPECT_EQ(dashes[0].action, "criar");
}

TEST(NoteProposals, TwoClosedBlocksAndAnUnclosedOneInTheHistory) {
    const auto text = "Antes " + block("acao: criar\ntitulo: Um\n") + " meio " +
                      block("acao: atualizar\nid: n-2\ntitulo: Dois\n") + " depois\n`````zel-anotacao\nacao: criar\n---\nsem fim";
    // The third marker has no closing line, so it is no proposal, and history() below copies it
    // through unchanged.
    EXPECT_EQ(anot::proposals(text).size(), 2u);
    EXPECT_EQ(anot::history(text), "Antes [propôs criar a anotação «Um»] meio [propôs atualizar a anotação «Dois», id n-2]"
                                     " depois\n`````zel-anotacao\nacao: criar\n---\nsem fim");
    // Missing fields are not replaced by a default: the empty action leaves two spaces in a row
    // and the empty title leaves empty quotes.
    EXPECT_EQ(anot::history(block("")), "[propôs  a anotação «»]");
    EXPECT_EQ(anot::history("sem blocos"), "sem blocos");
    // The markers are bytes: a character around them is kept whole.
    EXPECT_EQ(anot::history("ç" + block("titulo: é\n") + "😀"), "ç[propôs  a anotação «é»]😀");
}

TEST(NoteProposals, FolderPaths) {
    anot::FolderIndex folders;
    folders["a"] = {"Projetos", std::nullopt};
    folders["b"] = {"Portal", "a"};
    // The parent "sumiu" is not in the index, so the path starts at this folder instead of
    // failing.
    folders["c"] = {"Órfã", "sumiu"};
    // x and y are each other's parent, which would make an endless climb without the limit checked
    // below.
    folders["x"] = {"X", "y"};
    folders["y"] = {"Y", "x"};
    EXPECT_EQ(anot::folder_path(folders, "b"), "Projetos / Portal");
    EXPECT_EQ(anot::folder_path(folders, "c"), "Órfã");
    EXPECT_EQ(anot::folder_path(folders, std::nullopt), "");
    EXPECT_EQ(anot::folder_path(folders, "nenhuma"), "");
    // A loop stops at 50 names.
    const auto loop = anot::folder_path(folders, "x");
    // Neither name contains the separator, so the number of names is the number of separators plus
    // one.
    std::size_t names = 1;
    for (std::size_t at = loop.find(" / "); at != std::string::npos; at = loop.find(" / ", at + 1)) ++names;
    EXPECT_EQ(names, 50u);
    // The folder asked for stands last and its parent before it, so the limit drops the far
    // ancestors, not the near ones.
    EXPECT_TRUE(loop.ends_with("Y / X"));
}

class NotebookContext : public WorkspaceFixture {
protected:
    // EXPECT_TRUE records a failure without stopping, so a failed read gives back a null Json
    // instead of dereferencing an error.
    lib::Json context(std::string_view message, const std::vector<storage::StoredChatMessage>& earlier = {},
                      const std::vector<std::string>& ids = {}) {
        auto got = anot::context(*store, message, earlier, ids);
        EXPECT_TRUE(got);
        return got ? *got : lib::Json();
    }
    // Creation takes no body, so a second call stores it; an empty body means the default "corpo
    // de <id>". A failed ASSERT leaves only this helper, not the test that called it.
    void note(const std::string& id, const std::string& title, std::optional<std::string> folder = std::nullopt,
              std::string body = "") {
        ASSERT_TRUE(store->note_create(id, folder, title));
        ASSERT_TRUE(store->note_update(storage::NoteField::Body, id, body.empty() ? "corpo de " + id : body));
        // Each note gets its own instant, which gives the index a definite order, newest first.
        clock->advance(std::chrono::milliseconds(1));
    }
    // Keeps the order of the chosen notes, since the tests below check priority as well as
    // membership.
    static std::vector<std::string> ids(const lib::Json& ctx) {
        std::vector<std::string> out;
        for (const auto& n : ctx["notes"]) out.push_back(n["id"].get<std::string>());
        return out;
    }
};

TEST_F(NotebookContext, TheEmptyNotebookAndTheIndexLines) {
    EXPECT_EQ(json::write(context("oi")), R"({"index":"Pastas: nenhuma.\nAnotações: nenhuma ainda.","notes":[]})");

    // The folders are created out of order to show that the index sorts them by name; a nested one
    // is listed by its whole path.
    ASSERT_TRUE(store->note_folder_create("fb", std::nullopt, "beta"));
    ASSERT_TRUE(store->note_folder_create("fa", std::nullopt, "Alfa"));
    ASSERT_TRUE(store->note_folder_create("fc", "fb", "gama"));
    // No title and no folder: the index must show «sem título» and raiz in their place.
    note("n1", "", std::nullopt);
    note("n2", "Plano", "fc");
    auto ctx = context("oi");
    EXPECT_EQ(ctx["index"], "Pastas: Alfa; beta; beta / gama.\n"
                            "Anotações (id · título · pasta):\n"
                            "- n2 · «Plano» · beta / gama\n"
                            "- n1 · «sem título» · raiz\n");
    EXPECT_EQ(ctx["notes"], lib::Json::array());
}

TEST_F(NotebookContext, TheChosenNotesComeFromTheHistoryTitlesAndTheSearch) {
    ASSERT_TRUE(store->note_folder_create("f", std::nullopt, "Projetos"));
    // The body is 20,002 characters long, so the cut at 20,000 drops exactly the "ç" and the "😀".
    note("velha", "Orçamento Anual", "f", std::string(20'000, 'x') + "ç😀");
    for (int i = 0; i < 150; ++i) note("n" + std::to_string(i), "nota " + std::to_string(i));
    note("a", "Alfa");
    note("b", "Beta");
    note("c", "Céu");
    // The 151st note is not indexed, but its title in the message chooses it, accents and case aside.
    auto ctx = context("e o ORCAMENTO anual?");
    EXPECT_EQ(ctx["index"].get<std::string>().find("velha"), std::string::npos);
    ASSERT_EQ(ids(ctx), std::vector<std::string>{"velha"});
    EXPECT_EQ(ctx["notes"][0]["path"], "Projetos");
    EXPECT_EQ(ctx["notes"][0]["title"], "Orçamento Anual");
    EXPECT_EQ(ctx["notes"][0]["body"], std::string(20'000, 'x')) << "cut by characters, never inside one";
    EXPECT_EQ(context("a beta de 3")["notes"][0]["id"], "b") << "titles of more than 3 characters only";
    // "Céu" has 3 characters but 4 bytes in UTF-8, so counting the bytes of the stored title would
    // wrongly choose it.
    EXPECT_EQ(ids(context("o CEU azul")).size(), 0u);

    // The history's proposal first, then the title, then the search; each id once.
    const std::vector<storage::StoredChatMessage> earlier = {
        said("assistant", block("acao: atualizar\nid: a\ntitulo: Alfa\n") + block("acao: atualizar\nid: b\n")),
        said("user", block("acao: atualizar\nid: n1\n")),
        said("Assistant", block("acao: atualizar\nid: n2\n")),
        said("assistant", block("acao: criar\ntitulo: nova\n")),
    };
    // Only "b" comes from this history: it is the last id proposed in the "assistant" message. The
    // user's n1 is passed over, "Assistant" with a capital is not the same role, and the proposal
    // to create has no id. "a" then comes from the title and n3 from the search, where the second
    // "b" is dropped.
    EXPECT_THAT(ids(context("sobre a Alfa", earlier, {"n3", "b"})), ElementsAre("b", "a", "n3"));
    // With an empty message no title matches. The repeated "b" uses up no place, so n5 still fits
    // as the third note.
    EXPECT_THAT(ids(context("", earlier, {"b", "b", "n4", "n5"})), ElementsAre("b", "n4", "n5"));
    // A deleted candidate keeps its place among the three.
    EXPECT_THAT(ids(context("", earlier, {"apagada", "n4", "n5"})), ElementsAre("b", "n4"));
}

} // namespace
} // namespace zel::test
