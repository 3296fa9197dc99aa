// The meeting search (limits, matching, ranking, snippets) and project statistics.
#include "support.hpp"

#include "meetings/search.hpp"
#include "storage/text.hpp"

namespace zel::test {
namespace {

// Stores meetings with known titles, notes and transcript lines, then checks which ones a search
// returns, in what order and with what snippet. A meeting is a hit when one of its fields holds
// all the query's words; it appears once, under its best field, and hits are ranked by field
// before date. The later tests cover the cutting of snippets, both through the command and on
// like_snippet directly, and the totals that project_stats adds up over a set of projects.
class Search : public CatalogFixture {
protected:
    // The meeting is inserted without a project, so the statistics ignore it until a test sets
    // one.
    domain::Meeting with_notes(std::string id, std::int64_t at, std::string title, std::string notes,
                               std::string shared = "") {
        auto m = meeting(std::move(id), std::move(title));
        m.started_at_ms = at;
        m.notes = std::move(notes);
        m.shared_notes = std::move(shared);
        EXPECT_TRUE(store->insert_meeting(m));
        return m;
    }

    void say(const std::string& meeting_id, const std::string& text) {
        EXPECT_TRUE(store->append_segment(meeting_id, domain::SpeakerSource::Them, 0, text, std::nullopt));
    }

    json::Value search(const std::string& args) {
        auto [ok, value] = invoke("search_meetings", args);
        EXPECT_TRUE(ok) << args << " → " << json::write(value);
        return value;
    }

    // "id:field" of each hit.
    std::vector<std::string> found(const std::string& query) {
        std::vector<std::string> out;
        // The query is pasted into the JSON unescaped, so a quote or a backslash in it would have
        // to be escaped by the caller.
        for (const auto& h : search(R"({"query":")" + query + R"("})"))
            out.push_back(h["id"].get<std::string>() + ":" + h["field"].get<std::string>());
        return out;
    }
};

TEST_F(Search, LimitsAndBlankQueries) {
    // 250 matches exceed the cap of 200. The start equals the number in the id, which makes m249
    // the newest and the first hit.
    for (int i = 0; i < 250; ++i) with_notes("m" + std::to_string(i), i, "Busca " + std::to_string(i), "");
    EXPECT_EQ(search(R"({"query":"busca"})").size(), 12u);
    EXPECT_EQ(search(R"({"query":"busca","limit":null})").size(), 12u);
    EXPECT_EQ(search(R"({"query":"busca","limit":0})").size(), 1u);
    EXPECT_EQ(search(R"({"query":"busca","limit":1000})").size(), 200u);
    EXPECT_EQ(search(R"({"query":"busca","limit":3})")[0]["id"], "m249");
    // In this raw string \t and \n are JSON escapes, so the query that arrives is a blank, a tab,
    // a line feed and a blank.
    EXPECT_EQ(json::write(search(R"({"query":" \t\n "})")), "[]");
    EXPECT_EQ(json::write(search(R"({"query":""})")), "[]");
}

TEST_F(Search, WordsMatchAnywhereInOneFieldWhateverTheirCaseAndAccents) {
    with_notes("notas", 1, "Sem nada", "Revisão do ORÇAMENTO anual");
    with_notes("metade", 2, "Orçamento", "revisão");
    with_notes("pedaco", 3, "Outra", "", "pré-revisão dos superorçamentos");
    with_notes("literal", 4, "Meta 100% do_trimestre", "");
    with_notes("curinga", 5, "Meta 1000 doXtrimestre", "");
    // metade has one word in its title and the other in its notes, so no single field holds both
    // and it is left out. pedaco matches inside longer words.
    EXPECT_EQ(found("orcamento REVISAO"), (std::vector<std::string>{"pedaco:shared", "notas:notes"}));
    EXPECT_EQ(found("100%"), std::vector<std::string>{"literal:title"});
    EXPECT_EQ(found("do_trimestre"), std::vector<std::string>{"literal:title"});
    // The title Sem nada has the first word, but no field has the second, and both are needed.
    EXPECT_TRUE(found("nada disso").empty());
}

TEST_F(Search, OneHitPerMeetingRankedByFieldThenByDate) {
    // titulo is the oldest and has the word in its title, notes and transcript, yet it gives one
    // hit and comes first. fala-nova is the newest and comes last, because a transcript ranks
    // below notes.
    with_notes("titulo", 1, "Cronograma", "cronograma");
    say("titulo", "o cronograma atrasou");
    with_notes("notas-antiga", 2, "A", "o cronograma");
    with_notes("notas-nova", 3, "B", "cronograma novo");
    with_notes("fala-nova", 9, "C", "");
    say("fala-nova", "falamos do cronograma");
    EXPECT_EQ(found("cronograma"), (std::vector<std::string>{"titulo:title", "notas-nova:notes", "notas-antiga:notes",
                                                              "fala-nova:transcript"}));
    auto hits = search(R"({"query":"cronograma"})");
    // A hit in the title has an empty snippet, since the title is already in the reply.
    EXPECT_EQ(json::write(hits[0]),
              R"({"id":"titulo","title":"Cronograma","startedAtMs":1,"projectId":null,"field":"title","snippet":""})");
    EXPECT_EQ(hits[3]["snippet"], "falamos do cronograma");
}

TEST_F(Search, SnippetsAroundTheFirstWord) {
    const std::string before(70, 'a');
    const std::string after(130, 'b');
    // The cut is 107 characters long, 100 plus the 7 of the word, measured before white space is
    // shortened. Of the 50 before the word, 4 are white space and 46 are a; after it come 3 of
    // white space and 47 b.
    with_notes("longa", 1, "L", before + "\n\n  Palavra  \t" + after);
    auto hit = search(R"({"query":"palavra"})")[0];
    // 50 characters before the word, the word and 100 more; white space runs made one blank.
    EXPECT_EQ(hit["snippet"], "…" + std::string(46, 'a') + " Palavra " + std::string(47, 'b') + "…");

    // Found only through the accent folding: from the start.
    with_notes("acento", 2, "A", "Começo " + std::string(200, 'x') + " ação");
    hit = search(R"({"query":"acao"})")[0];
    // The word has 4 letters, so the cut is 104 characters: Começo and its blank take 7, leaving
    // 97 x. It begins at the start of the text, so no ellipsis stands in front.
    EXPECT_EQ(hit["snippet"], "Começo " + std::string(97, 'x') + "…");
}

TEST_F(Search, SnippetsAreCutWhereTheStoredTextHasTheWord) {
    // Lower-casing turns each "İ" into two characters: positions must still be the text's own.
    const std::string dotted = [] {
        std::string s;
        // Appending is needed because this letter takes more than one byte in UTF-8, so the string
        // constructor that repeats a char cannot build it.
        for (int i = 0; i < 60; ++i) s += "İ";
        return s;
    }();
    with_notes("turco", 1, "T", dotted + " palavra fim");
    std::string expected = "…";
    // The 50 characters before the word are the blank and 49 of the 60 letters. Positions taken
    // from the lower-cased text would land further along and cut in the wrong place.
    for (int i = 0; i < 49; ++i) expected += "İ";
    expected += " palavra fim";
    EXPECT_EQ(search(R"({"query":"palavra"})")[0]["snippet"], expected);

    struct Case {
        std::string text;
        std::string word;
        std::string snippet;
    };
    // A text shorter than the cut comes back whole, with its ends trimmed and each run of white
    // space made one blank. The word may carry the backslash of an escaped LIKE pattern, as in
    // 100\%, and one that does not occur still yields the start of the text.
    const std::vector<Case> cases = {
        {"curto", "curto", "curto"},
        {"  x\ny  ", "y", "x y"},
        {"İx", "x", "İx"},
        {"100% certo", "100\\%", "100% certo"},
        {"nada aqui", "ausente", "nada aqui"},
    };
    for (const auto& c : cases) EXPECT_EQ(storage::like_snippet(c.text, c.word), c.snippet) << c.text;
}

TEST_F(Search, ProjectStatistics) {
    // With no projects the sums are zero, while the first and last dates are null because there is
    // nothing to date.
    EXPECT_EQ(ok_json("project_stats", R"({"projectIds":[]})"),
              R"({"meetings":0,"firstMs":null,"lastMs":null,"recordedMs":0,"segments":0})");
    auto a = with_notes("a", 100, "A", "");
    auto b = with_notes("b", 300, "B", "");
    with_notes("fora", 900, "F", "");
    ASSERT_TRUE(store->set_meeting_project("a", std::string("p1")));
    ASSERT_TRUE(store->set_meeting_project("b", std::string("p2")));
    EXPECT_EQ(ok_json("project_stats", R"({"projectIds":["p1","p2"]})"),
              R"({"meetings":2,"firstMs":100,"lastMs":300,"recordedMs":0,"segments":0})");
    ASSERT_TRUE(store->append_segment("a", domain::SpeakerSource::Me, 1000, "x", std::nullopt));
    ASSERT_TRUE(store->append_segment("a", domain::SpeakerSource::Me, 4000, "y", std::nullopt));
    ASSERT_TRUE(store->append_segment("b", domain::SpeakerSource::Me, 500, "z", std::nullopt));
    ASSERT_TRUE(store->append_segment("fora", domain::SpeakerSource::Me, 9000, "w", std::nullopt));
    // The recorded time adds up the latest offset of each meeting: 4000 for a and 500 for b make
    // 4500, and the segment at 1000 adds nothing. fora has no project and stays out, and an
    // unknown project id changes nothing.
    EXPECT_EQ(ok_json("project_stats", R"({"projectIds":["p2","p1","nenhum"]})"),
              R"({"meetings":2,"firstMs":100,"lastMs":300,"recordedMs":4500,"segments":3})");
}

TEST_F(Search, StoreFailuresAnswerTheirCode) {
    // A word some text has, so that the search reaches the transcript.
    with_notes("a", 1, "T", "palavra");
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TABLE transcript_segments"); }));
    EXPECT_EQ(code_of("search_meetings", R"({"query":"palavra"})"), "storage_query");
    EXPECT_EQ(code_of("project_stats", R"({"projectIds":["p"]})"), "storage_query");
    // An empty list is answered even without the segments table, so this case never gets as far as
    // reading it.
    EXPECT_EQ(ok_json("project_stats", R"({"projectIds":[]})"),
              R"({"meetings":0,"firstMs":null,"lastMs":null,"recordedMs":0,"segments":0})");
}

} // namespace
} // namespace zel::test
