// The meeting search: words, accents, literal wildcards, ranking and snippets.
#include "fixture.hpp"

#include "domain/json/strict.hpp"

namespace zel::storage::testing {
namespace {

// Fills a store with small meetings and checks which ones search_meetings returns, in what order
// and with what snippet. Text seeded into a meeting goes to its title, notes or shared notes,
// while transcript text is appended afterwards as segments. The hits are flattened to "id:field"
// strings, so one comparison covers the match, the field it is credited to and the ranking.
class Search : public StoreTest {
protected:
    void seed(std::string id, std::int64_t at, std::string title, std::string notes = "",
              std::string shared = "") {
        auto m = meeting(std::move(id), at, std::move(title));
        m.notes = std::move(notes);
        m.shared_notes = std::move(shared);
        add(m);
    }
    // A failed search records a test failure and gives an empty list, so a case that expects no
    // hits cannot pass by way of an error.
    std::vector<std::string> found(const std::string& query, std::uint32_t limit = 50) {
        std::vector<std::string> out;
        auto hits = store->search_meetings(query, limit);
        EXPECT_TRUE(hits) << query;
        if (!hits) return out;
        for (const auto& h : *hits) out.push_back(h.id + ":" + std::string(json::enum_text(h.field)));
        return out;
    }
};

TEST_F(Search, WordsMatchLiterallyAndWithoutAccents) {
    seed("pct", 1, "", "meta de 50% batida");
    seed("fifty", 2, "", "meta de 50 reais");
    seed("under", 3, "", "campo a_b");
    seed("axb", 4, "", "campo axb");
    seed("slash", 5, "", "c:\\temp");
    seed("plain", 6, "reuniao geral");
    seed("upper", 7, "", "", "REUNIAO");
    seed("accent", 8, "", "Reunião de pauta");
    seed("both", 9, "orçamento", "cliente novo");
    seed("split", 10, "", "orçamento e cliente");
    // The two words sit in separate segments here, and in title and notes for "both". Neither may
    // match the two-word query, which leaves only "split".
    ASSERT_TRUE(store->append_segment("plain", domain::SpeakerSource::Me, 1, "orçamento", {}));
    ASSERT_TRUE(store->append_segment("plain", domain::SpeakerSource::Me, 2, "cliente", {}));

    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    // The characters % and _ stand for themselves: "50%" must not find "50 reais", nor "a_b" find
    // "axb", as they would in a LIKE pattern. A query of blanks, the no-break space included,
    // finds nothing.
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\u00a0 ", {}},
        {"50%", {"pct:notes"}},
        {"a_b", {"under:notes"}},
        {"\\", {"slash:notes"}},
        {"reunião", {"plain:title", "accent:notes", "upper:shared"}},
        {"REUNIAO", {"plain:title", "accent:notes", "upper:shared"}},
        // Every word in the same column, or the same segment.
        {"orçamento cliente", {"split:notes"}},
        {"ORCAMENTO", {"both:title", "split:notes", "plain:transcript"}},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.query), c.expected) << c.query;
    EXPECT_TRUE(found("reuniao", 0).empty());
    // The limit applies after ranking, so the third hit, "upper", is the one that drops out.
    EXPECT_EQ(found("reuniao", 2), (std::vector<std::string>{"plain:title", "accent:notes"}));
}

TEST_F(Search, HitsRankByFieldThenByStartAndEachMeetingComesOnce) {
    seed("title-old", 10, "alvo", "alvo também");
    seed("title-new", 20, "Alvo");
    seed("notes", 30, "", "o alvo");
    seed("shared", 30, "", "", "o alvo");
    seed("shared-new", 40, "", "", "alvo");
    seed("transcript", 50, "");
    ASSERT_TRUE(store->append_segment("transcript", domain::SpeakerSource::Me, 1, "falamos do alvo", {}));
    ASSERT_TRUE(store->append_segment("title-new", domain::SpeakerSource::Me, 1, "alvo", {}));
    // Notes and shared notes have the same rank, so shared-new at 40 precedes notes at 30.
    // title-old also matches in its notes and title-new in a segment, yet both are credited to the
    // title.
    EXPECT_EQ(found("alvo"), (std::vector<std::string>{"title-new:title", "title-old:title", "shared-new:shared",
                                                       "notes:notes", "shared:shared", "transcript:transcript"}));
    auto hits = store->search_meetings("alvo", 1).value();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].snippet, "");
    EXPECT_EQ(json::to_text(hits[0]),
              R"({"id":"title-new","title":"Alvo","startedAtMs":20,"projectId":null,"field":"title","snippet":""})");
}

TEST_F(Search, Snippets) {
    // The 199 and 97 characters around the word exceed the 50 kept on each side, so both ends are
    // cut and marked with an ellipsis.
    std::string long_note(199, 'x');
    long_note += "alvo";
    long_note += std::string(97, 'y');
    seed("long", 1, "", long_note);
    seed("short", 2, "", "linha um\nalvo\n\tfim  ");
    seed("accent", 3, "", "começo " + std::string(80, 'z') + " ação");
    auto snippet_of = [&](const std::string& query, const std::string& id) {
        for (const auto& h : store->search_meetings(query, 10).value()) {
            if (h.id == id) return h.snippet;
        }
        return std::string("<none>");
    };
    EXPECT_EQ(snippet_of("alvo", "long"), "…" + std::string(50, 'x') + "alvo" + std::string(50, 'y') + "…");
    // The line breaks and the tab collapse to single spaces, and the trailing blanks go.
    EXPECT_EQ(snippet_of("alvo", "short"), "linha um alvo fim");
    // A word that only matches through the accent fold cuts from the start of the text.
    EXPECT_EQ(snippet_of("acao", "accent").rfind("começo z", 0), 0u);
}

} // namespace
} // namespace zel::storage::testing
