// The full-text searches rank only the kinds they want (a range of document ids each) and
// answer as the statements over the whole index: the same documents, best first, the
// same snippets. Compared over a generated store; rows of equal rank may come in either
// order, as the index leaves them.
#include "storage/schema.hpp"
#include "storage/text.hpp"

#include "support.hpp"

#include <map>
#include <random>
#include <set>

namespace zel::storage::testing {
namespace {

// All generated texts and queries draw on these few words, so a query meets many rows and ties in
// rank do come up. Capitals and accents are mixed in to exercise the tokenizer.
const std::vector<std::string> WORDS = {"orçamento", "Reunião", "cliente", "prazo",  "entrega", "AÇÃO",   "risco",
                                        "plano",     "meta",    "pinguim", "diretoria", "custo", "semana", "análise"};

// One match of a reference statement. The score is bm25, where a smaller number is a better match,
// so ascending order puts the best first.
struct Row {
    std::string ref;
    std::string snippet;
    double score;
};

// The statement of the Part, with its rank, unlimited: every match, best first.
std::vector<Row> part_rows(Store& store, const std::string& sql, const std::string& expr,
                           const std::vector<std::string>& kinds = {}) {
    // The expression is parameter 1 and the kinds follow from 2 on. A NULL reference becomes an
    // empty string, which expect_same drops when it reduces to one row per reference.
    std::vector<Row> out;
    auto r = store.with_conn([&](Conn& c) {
        auto st = c.prepare(sql);
        st.bind(1, expr);
        for (std::size_t k = 0; k < kinds.size(); ++k) st.bind(static_cast<int>(k) + 2, kinds[k]);
        while (st.step()) out.push_back({st.is_null(0) ? std::string() : st.text(0), st.text(1), st.real(2)});
    });
    EXPECT_TRUE(r);
    return out;
}

// The smallest limit from `limit` on that does not cut through rows of equal rank.
std::size_t settled(const std::vector<Row>& rows, std::size_t limit) {
    while (limit > 0 && limit < rows.size() && rows[limit].score == rows[limit - 1].score) ++limit;
    // With scores -3, -2, -2, -1 and a limit of 2, the third row ties with the second, so the
    // limit grows to 3 and stops there. Cutting between the two tied rows would let either one be
    // the right answer. A limit of 0 or one past the end comes back unchanged.
    return limit;
}

// Compares an answer with the Part's rows cut at `limit`, reduced to one row per reference
// when `one_per_ref`: the same references rank by rank, and each snippet one the Part gives
// that reference at its best rank.
void expect_same(const std::vector<std::pair<std::string, std::string>>& got, std::vector<Row> rows,
                 std::size_t limit, bool one_per_ref, const std::string& what) {
    // The cut comes before the reduction because the limit counts matches, not references. Three
    // matches in one chat use up three places and give one result.
    rows.resize(std::min(rows.size(), limit));
    std::vector<Row> want;
    std::set<std::string> seen;
    for (const auto& r : rows) {
        // Rows come best first, so the first row seen for a reference is its best one.
        if (one_per_ref && (r.ref.empty() || !seen.insert(r.ref).second)) continue;
        want.push_back(r);
    }
    // Equal sizes are required before going on, since the loop below indexes got with positions
    // taken from want.
    ASSERT_EQ(got.size(), want.size()) << what;
    // Goes through the rows in groups of equal score, from i up to but not including j. Inside a
    // group order is free; between groups it is not.
    for (std::size_t i = 0; i < want.size();) {
        std::size_t j = i;
        while (j < want.size() && want[j].score == want[i].score) ++j;
        // Multisets ignore the order but still count repeats, so a reference given twice in place
        // of another fails.
        std::multiset<std::string> a, b;
        for (std::size_t k = i; k < j; ++k) {
            a.insert(want[k].ref);
            b.insert(got[k].first);
            // A reference can have several rows at the same best score, each with its own snippet.
            // Any of them is accepted.
            std::set<std::string> snippets;
            for (const auto& r : rows) {
                if (r.ref == got[k].first && r.score == want[k].score) snippets.insert(r.snippet);
            }
            // The document and transcript comparisons pass empty snippets and no reduction, so
            // they skip this check.
            if (one_per_ref) EXPECT_EQ(snippets.count(got[k].second), 1u) << what << " at " << k;
        }
        EXPECT_EQ(a, b) << what << " ranks " << i << ".." << j;
        i = j;
    }
}

// A whiteboard answers with the reference of its owner, so a note and its whiteboard can share one
// result and the better of the two counts. The join is a LEFT JOIN because the plain kinds have no
// snapshot and would otherwise drop out.
constexpr const char* NOTEBOOK_SQL =
    "SELECT CASE i.tipo WHEN 'notebook' THEN i.ref_id WHEN 'notes' THEN 'privada:' || i.ref_id WHEN 'shared' THEN "
    "'compartilhada:' || i.ref_id WHEN 'lousa_notebook' THEN w.owner_id WHEN 'lousa_notes' THEN 'privada:' || "
    "w.owner_id WHEN 'lousa_shared' THEN 'compartilhada:' || w.owner_id END, snippet(busca_documentos, 0, char(2), "
    "char(3), '…', 12), bm25(busca_documentos) FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid LEFT JOIN "
    "whiteboard_snapshots w ON i.tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND w.id = i.ref_id WHERE "
    "busca_documentos MATCH ?1 AND i.tipo IN ('notebook', 'lousa_notebook', 'notes', 'lousa_notes', 'shared', "
    "'lousa_shared') ORDER BY bm25(busca_documentos)";
// One row for each matching message, so a chat can appear many times until expect_same reduces it.
// The cast is needed because ref_id holds text while message ids are numbers.
constexpr const char* CHAT_SQL =
    "SELECT m.chat_id, snippet(busca_documentos, 0, char(2), char(3), '…', 12), bm25(busca_documentos) FROM "
    "busca_documentos d JOIN busca_ids i ON i.id = d.rowid AND i.tipo = 'chat_msg' JOIN chat_messages m ON "
    "CAST(m.id AS TEXT) = i.ref_id WHERE busca_documentos MATCH ?1 ORDER BY bm25(busca_documentos)";
// The rowid of the transcript index is the segment id. The reference is built as
// "segment:meeting", the same form compare_all gives the store's hits.
constexpr const char* TRANSCRIPT_SQL =
    "SELECT t.rowid || ':' || s.meeting_id, '', bm25(busca_transcricao) FROM busca_transcricao t JOIN "
    "transcript_segments s ON s.id = t.rowid WHERE busca_transcricao MATCH ?1 ORDER BY bm25(busca_transcricao)";

class RankedSearch : public DocumentsTest {
protected:
    // Gives a number from 0 to n - 1; n must not be zero.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    // Gives between 1 and `most` words joined by blanks. Inside this class the name hides the
    // text(sql) that the other tests call.
    std::string text(std::size_t most) {
        std::string t;
        for (auto n = 1 + below(most); n > 0; --n) t += (t.empty() ? "" : " ") + WORDS[below(WORDS.size())];
        return t;
    }
    void generate() {
        for (int i = 0; i < 40; ++i) {
            const auto id = "m" + std::to_string(i);
            // Every third meeting, starting with m0, gets an empty last text, so not all meetings
            // have the same kinds of documents to find.
            meeting(id, text(3), i, text(30), i % 3 ? text(20) : "");
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(store().append_segment(id, domain::SpeakerSource::Them, k, text(15), {}));
            }
        }
        for (int i = 0; i < 60; ++i) {
            const auto id = "n" + std::to_string(i);
            ASSERT_TRUE(store().note_create(id, std::nullopt, text(3)));
            ASSERT_TRUE(store().note_update(NoteField::Body, id, text(40)));
        }
        const char* owners[] = {"notes", "shared", "notebook"};
        for (int i = 0; i < 20; ++i) {
            // The owner id has to fit the owner kind: w2 belongs to note n2, w3 and w4 to meetings
            // m3 and m4. The ids stay below 20, so each owner exists and its own text competes
            // with that of its whiteboard.
            ASSERT_TRUE(store().whiteboard_snapshot_save("w" + std::to_string(i), owners[i % 3],
                                                         i % 3 == 2 ? "n" + std::to_string(i) : "m" + std::to_string(i),
                                                         text(10), std::nullopt));
        }
        for (int c = 0; c < 10; ++c) ASSERT_TRUE(store().chat_create("c" + std::to_string(c), std::nullopt, ""));
        // 150 messages over 10 chats make about 15 for each, enough for several matches in one
        // chat.
        for (int i = 0; i < 150; ++i) {
            ASSERT_TRUE(store().chat_append_with_files("c" + std::to_string(below(10)), "user", text(25), {}, {}, {}));
        }
        // Edits and deletions move the vocabulary's counts both ways.
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(store().note_update(NoteField::Body, "n" + std::to_string(i), text(40)));
        ASSERT_TRUE(store().note_delete("n59"));
        ASSERT_TRUE(store().chat_delete("c9"));
        ASSERT_TRUE(store().delete_meetings({"m39"}));
        // Changes segments by plain SQL, past the store's own methods, and puts a query word in
        // front of every seventh id. The transcript index has to follow such updates too.
        exec("UPDATE transcript_segments SET text = 'risco ' || text WHERE id % 7 = 0");
    }

    // The Part's statements over every match; with `newest`, only over the newest
    // matches of the same kinds (the candidates a bounded search ranks).
    void compare_all(int queries, std::optional<std::size_t> newest = std::nullopt) {
        // Stops after the first query that fails, so that one mismatch does not bury the log under
        // others.
        for (int q = 0; q < queries && !HasFailure(); ++q) {
            auto typed = WORDS[below(WORDS.size())];
            if (below(3) == 0) typed += " " + WORDS[below(WORDS.size())];
            if (below(4) == 0) typed = typed.substr(0, 3); // a prefix
            // The same expression goes to the statements and to the store, so a difference can
            // only come from the ranking.
            const auto expr = fulltext::match_expression(typed).value();
            const auto what = "[" + typed + "]";
            // Builds the extra condition for a bounded search. With newest = 7 the offset is 6, so
            // the query finds the seventh highest matching rowid between lo and hi, and rowid >=
            // that value keeps seven matches. With fewer than seven no row comes back and lo takes
            // its place, which keeps them all. Without a bound the condition is empty.
            auto floor = [&](const std::string& table, const std::string& alias, std::int64_t lo,
                             std::int64_t hi) -> std::string {
                if (!newest) return "";
                auto r = store().with_conn([&](Conn& c) {
                    return c.query_int("SELECT rowid FROM " + table + " WHERE " + table +
                                           " MATCH ?1 AND rowid BETWEEN ?2 AND ?3 ORDER BY rowid DESC LIMIT 1 OFFSET ?4",
                                       expr, lo, hi, static_cast<std::int64_t>(*newest) - 1);
                });
                EXPECT_TRUE(r);
                return " AND " + alias + ".rowid >= " + std::to_string(r && *r ? **r : lo);
            };
            // Puts the condition at the end of the WHERE clause. Each statement passed in must
            // contain " ORDER BY", and the text is taken by value so the constants stay as they
            // are.
            auto with = [](std::string sql, const std::string& extra) {
                return sql.insert(sql.find(" ORDER BY"), extra);
            };
            auto pairs = [](const std::vector<SearchHit>& hits) {
                std::vector<std::pair<std::string, std::string>> out;
                for (const auto& h : hits) out.emplace_back(h.id, h.snippet);
                return out;
            };
            // A single floor spans the ids from the start of the notebook range to the end of the
            // lousa_shared range: the bound counts the matches of these kinds together, not seven
            // for each.
            const auto notebook = part_rows(store(), with(NOTEBOOK_SQL, floor("busca_documentos", "d", fulltext::range_of_kind("notebook").first,
                                                                              fulltext::range_of_kind("lousa_shared").second)), expr);
            // A random limit from 1 to 40, widened to the end of a tie. The store and the
            // comparison must both get this same number.
            const auto nb_limit = settled(notebook, 1 + below(40));
            expect_same(pairs(store().notebook_search(expr, static_cast<std::int64_t>(nb_limit)).value()), notebook,
                        nb_limit, true, "notebook " + what);

            const auto [clo, chi] = fulltext::range_of_kind("chat_msg");
            const auto chat = part_rows(store(), with(CHAT_SQL, floor("busca_documentos", "d", clo, chi)), expr);
            const auto chat_limit = settled(chat, 1 + below(40));
            expect_same(pairs(store().chat_search(expr, static_cast<std::int64_t>(chat_limit)).value()), chat,
                        chat_limit, true, "chat " + what);

            // The transcript index has no kinds, so its floor looks over the whole range of ids.
            const auto transcript = part_rows(store(), with(TRANSCRIPT_SQL, floor("busca_transcricao", "t", INT64_MIN, INT64_MAX)), expr);
            const auto transcript_limit = settled(transcript, 1 + below(30));
            std::vector<std::string> kinds = {"notes", "notebook"};
            std::string docs_sql = "SELECT i.tipo || ':' || i.ref_id, '', bm25(busca_documentos) FROM busca_documentos"
                                   " JOIN busca_ids i ON i.id = busca_documentos.rowid WHERE busca_documentos MATCH ?1"
                                   " AND i.tipo IN (?2, ?3) ORDER BY bm25(busca_documentos)";
            std::vector<Row> docs;
            if (!newest) {
                if (below(2)) {
                    kinds = {"lousa_shared", "shared", "chat_msg"};
                    // The list "(?2, ?3)" is 8 characters long and gains a third parameter. The
                    // kinds and the placeholders have to change together, because part_rows binds
                    // one value to each kind.
                    docs_sql.replace(docs_sql.find("(?2, ?3)"), 8, "(?2, ?3, ?4)");
                }
                docs = part_rows(store(), docs_sql, expr, kinds);
            }
            // A bounded run leaves the documents out: the limit is 0, docs is empty, and the store
            // must return none.
            const auto doc_limit = newest ? 0 : settled(docs, 1 + below(12));
            auto hits = store().search_hits(expr, static_cast<std::int64_t>(transcript_limit),
                                            static_cast<std::int64_t>(doc_limit), kinds)
                            .value();
            std::vector<std::pair<std::string, std::string>> got_docs, got_transcript;
            // Joined as "kind:ref", the form in which docs_sql builds its first column.
            for (const auto& [kind, ref] : hits.documents) got_docs.emplace_back(kind + ":" + ref, "");
            for (const auto& [segment, meeting] : hits.transcript) {
                got_transcript.emplace_back(std::to_string(segment) + ":" + meeting, "");
            }
            // No reduction here: each matching document or segment is a result of its own.
            expect_same(got_docs, docs, doc_limit, false, "documents " + what);
            expect_same(got_transcript, transcript, transcript_limit, false, "transcript " + what);
        }
    }

    // The seed is fixed and each test has its own fixture, so a failing query can be repeated. One
    // more draw anywhere shifts all the values after it.
    std::mt19937 rng_{42};
};

TEST_F(RankedSearch, AnswersAsTheStatementsOverTheWholeIndex) {
    generate();
    // Runs with the limits the store starts with, as the base case for the tests below.
    compare_all(60);
}

// Every word taken as common: spelled out in the tokens it stands for and ranked with the
// vocabulary's counts, the answers are those of the statements with the prefix words.
TEST_F(RankedSearch, CommonWordsSpelledOutInTokensRankTheSame) {
    generate();
    // The first limit of 0 makes each word count as common. The second is far above the number of
    // generated rows, so no match is left out and the unbounded statements still apply.
    store().set_ranking_limits({0, 1'000'000});
    compare_all(60);
}

// A search ranks only its newest matches: the statements over those same matches answer
// the same.
TEST_F(RankedSearch, ABoundedSearchRanksItsNewestMatches) {
    generate();
    // The 7 must equal the second argument of compare_all, which sets the floor of the reference
    // statements.
    store().set_ranking_limits({0, 7});
    compare_all(40, 7);
    // Raising the first limit turns the treatment of common words off, so the bound is checked on
    // the other way of ranking too. The generator runs on, so these are new queries.
    store().set_ranking_limits({1'000'000, 7});
    compare_all(40, 7);
}

TEST_F(RankedSearch, EachKindTakesItsIdsFromItsOwnRange) {
    meeting("m1", "título", 1, "notas", "compartilhadas");
    ASSERT_TRUE(store().note_create("n1", std::nullopt, "nota"));
    ASSERT_TRUE(store().whiteboard_snapshot_save("w1", "notebook", "n1", "lousa", std::nullopt));
    ASSERT_TRUE(store().whiteboard_snapshot_save("w2", "outro", "x", "lousa", std::nullopt));
    ASSERT_TRUE(store().chat_create("c1", std::nullopt, ""));
    ASSERT_TRUE(store().chat_append_with_files("c1", "user", "mensagem", {}, {}, {}));
    // Each kind has exactly one row at this point, so a count of 0 means that its id fell outside
    // its range. The owner "outro" is not one of the usual kinds, yet its whiteboard gets the kind
    // lousa_outro and a range to go with it.
    for (const char* kind : {"notes", "shared", "notebook", "lousa_notebook", "lousa_outro", "chat_msg"}) {
        const auto [lo, hi] = fulltext::range_of_kind(kind);
        EXPECT_EQ(count("SELECT COUNT(*) FROM busca_ids WHERE tipo = '" + std::string(kind) + "' AND id BETWEEN " +
                        std::to_string(lo) + " AND " + std::to_string(hi)),
                  1)
            << kind;
    }
    // A second note of a kind takes the next id of that range.
    ASSERT_TRUE(store().note_create("n2", std::nullopt, "nota"));
    // Two rows whose ids differ by 1 are neighbours, so the rows of other kinds added in between
    // took nothing from this range.
    EXPECT_EQ(count("SELECT MAX(id) - MIN(id) FROM busca_ids WHERE tipo = 'notebook'"), 1);
}

} // namespace
} // namespace zel::storage::testing
