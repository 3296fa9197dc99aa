// The meeting search and the meeting list read indexes the database keeps (trigram text,
// sort keys, tallies); their answers must be exactly those of the plain LIKE statements
// over every row. A generated store (accents, mixed case, LIKE wildcards, Greek sigma,
// equal start times, segments of missing meetings) is searched with random queries, one
// and two characters long included, and changed between rounds in every way the index
// must follow.
#include "fixture.hpp"

#include "domain/json/strict.hpp"

#include "storage/meeting_rows.hpp"
#include "storage/schema.hpp"
#include "storage/text.hpp"

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace zel::storage::testing {
namespace {

// Several entries take two bytes in UTF-8, so byte and character offsets differ. Others differ
// only in case or accent, and "%", "_" and the backslash mean something to LIKE unless escaped.
const std::vector<std::string> SYLLABLES = {
    "re", "u",  "ni", "ão", "ao", "or", "ça", "ca", "men", "to", "de", "é", "E",  "Ç",  "A",    "%",
    "_",  "\\", "x",  "Σ",  "σ",  "ς",  "İ",  "i",  "ñ",   "N",  "ü", "ß", "Re", "UN", "ÃO", "q\"",
};

// Texts are drawn from a small vocabulary of words made of those syllables, so that the
// same pieces recur across meetings, as words do.
class Generator {
public:
    // All randomness in C++ comes from this one engine, so one more or one fewer draw anywhere
    // shifts every value drawn after it.
    explicit Generator(std::uint32_t seed) : rng_(seed) {
        for (int i = 0; i < 40; ++i) vocabulary_.push_back(new_word());
    }
    // Gives 0 to n - 1, so n must not be 0. The plain remainder avoids the standard distributions,
    // whose results differ between library implementations.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    // chance(30) holds for the draws 0 to 29; chance(0) never holds and chance(100) always does.
    bool chance(int percent) { return below(100) < static_cast<std::uint32_t>(percent); }
    std::string new_word() {
        std::string w;
        for (auto n = 1 + below(4); n > 0; --n) w += SYLLABLES[below(static_cast<std::uint32_t>(SYLLABLES.size()))];
        return w;
    }
    // One word in ten is made afresh, so some words occur in a single text while the vocabulary's
    // words recur.
    std::string word() { return chance(90) ? pick(vocabulary_) : new_word(); }
    // Draws 0 to max_words words, so the result may be empty. Some separators are line breaks,
    // which puts matches on different lines of one text.
    std::string text(std::uint32_t max_words) {
        std::string t;
        for (auto n = below(max_words + 1); n > 0; --n) {
            if (!t.empty()) t += chance(15) ? "\n" : " ";
            t += word();
        }
        return t;
    }
    // The reference points into v, which must not be empty. A caller passing a braced list has to
    // copy the result within the same statement, because the temporary vector dies at its end.
    template <class T>
    const T& pick(const std::vector<T>& v) {
        return v[below(static_cast<std::uint32_t>(v.size()))];
    }

private:
    std::mt19937 rng_;
    std::vector<std::string> vocabulary_;
};

// A random piece of one stored text, one to five characters, without white space; its
// letter case changed now and then. Short pieces are common: the walks of the index meet
// more matches than they need and stop early.
std::string piece_of(Generator& g, const std::string& text) {
    // Holds the byte offset of each character. UTF-8 continuation bytes have the form 10xxxxxx,
    // which the mask finds: "ão" is three bytes long and gives the offsets 0 and 2.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    if (starts.empty()) return "zz";
    // The end of the text serves as one more boundary, so the last character can be cut like the
    // others. "ão" now has 0, 2 and 3, and from is drawn from the first two only.
    starts.push_back(text.size());
    const auto from = g.below(static_cast<std::uint32_t>(starts.size() - 1));
    const auto length = 1 + g.below(5);
    // A length reaching past the end is cut to the last boundary, which keeps starts[to] in range.
    const auto to = std::min<std::size_t>(from + length, starts.size() - 1);
    std::string out = text.substr(starts[from], starts[to] - starts[from]);
    // Removing white space joins its neighbours: "o d" becomes "od", a word that the source text
    // need not contain. Queries without any match arise this way too.
    out.erase(std::remove_if(out.begin(), out.end(), [](char ch) { return ch == ' ' || ch == '\n'; }), out.end());
    if (out.empty()) return "de";
    if (g.chance(30)) {
        // Works byte by byte: in the default C locale only ASCII letters change, so "ão" becomes
        // "ãO". The cast is needed because toupper is undefined for negative char values.
        for (auto& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return out;
}

// Each check asks the store and a plain SQL statement the same question and compares the answers.
// Tests alternate checks with mutate(), which relies on ids_ naming exactly the meetings that are
// stored.
class SearchIndex : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Through a file, so that reads take the reader connections.
        auto opened = Store::open_temporary();
        ASSERT_TRUE(opened);
        store = *opened;
    }

    // The segments of "later0" to "later4" must stay out of every answer until mutate() stores a
    // meeting with that id.
    void generate(Generator& g, int meetings) {
        for (int i = 0; i < meetings; ++i) insert(g, next_id_++);
        // Segments whose meeting is not stored (yet).
        for (int k = 0; k < 5; ++k) segment(g, "later" + std::to_string(k));
    }
    // Only 40 start times exist, 0 to 39000, so among 150 meetings some must share one and the
    // order then rests on the id.
    void insert(Generator& g, int n) {
        auto m = meeting("m" + std::to_string(n), std::int64_t{g.below(40)} * 1000, g.text(4));
        m.notes = g.text(12);
        m.shared_notes = g.chance(40) ? g.text(8) : "";
        // "gone" matches no row that mirrors() inserts, and the empty string is a set value,
        // unlike an unset one. Both kinds matter to the orphan condition and the tallies.
        if (g.chance(80)) m.project_id = g.pick<std::string>({"p1", "p2", "p3", "", "gone"});
        if (g.chance(60)) m.group_id = g.pick<std::string>({"g1", "g2", "general", "gone"});
        add(m);
        for (auto k = g.below(6); k > 0; --k) segment(g, m.id);
        ids_.push_back(m.id);
    }
    void segment(Generator& g, const std::string& meeting_id) {
        ASSERT_TRUE(store->append_segment(meeting_id, domain::SpeakerSource::Them, g.below(100000), g.text(8), {}));
    }

    // Every stored text a query may take pieces of.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        // Segments are read without joining their meeting, so queries are also cut from text that
        // no search may return yet.
        auto r = store->read([&](Conn& c) {
            auto st = c.query("SELECT title FROM meetings UNION ALL SELECT notes FROM meetings"
                              " UNION ALL SELECT shared_notes FROM meetings UNION ALL SELECT text FROM transcript_segments");
            while (st.step()) out.push_back(st.text(0));
        });
        EXPECT_TRUE(r);
        return out;
    }

    // One to three words, each cut from a text of its own choice, so a longer query often asks for
    // words that never meet in one field. The list of texts must not be empty.
    std::string query(Generator& g, const std::vector<std::string>& texts) {
        std::string q;
        for (auto n = 1 + g.below(3); n > 0; --n) {
            if (!q.empty()) q += ' ';
            q += g.chance(85) ? piece_of(g, g.pick(texts)) : g.word();
        }
        return q;
    }

    // ---- what the plain LIKE statements answer ----

    struct Expected {
        MeetingHit hit;
        std::set<std::string> snippets; // a transcript hit may be cut from any matching segment
    };

    // Collects the hits of each field, sorts them by field rank and start, then keeps the first
    // hit of each meeting. A meeting matching in both title and notes therefore appears once, as a
    // title hit.
    std::vector<Expected> expected_search(const std::string& query, std::uint32_t limit) {
        const auto words = search_terms(query);
        std::vector<Expected> out;
        if (words.empty() || limit == 0) return out;
        const auto patterns = like_patterns(words);
        // One condition per word, joined with AND: all words must occur in the same column of the
        // same row. The patterns are bound in that order, before the limit.
        auto joined = [&](const std::string& column) {
            std::string s;
            for (const auto& cond : like_conditions(column, words.size())) s += (s.empty() ? "" : " AND ") + cond;
            return s;
        };
        std::vector<Expected> hits;
        sql_rows([&](Conn& c) {
            for (auto [field, column] : {std::pair{HitField::Title, "title"}, std::pair{HitField::Notes, "notes"},
                                         std::pair{HitField::Shared, "shared_notes"}}) {
                // The limit per field loses nothing after duplicates go. If titles fill 2 of 5
                // places, at most 2 of the 5 notes rows repeat those meetings, which leaves 3 for
                // the open places.
                auto st = c.prepare(std::string("SELECT id, title, started_at_ms, project_id, ") + column +
                                    " FROM meetings WHERE " + joined(column) +
                                    " ORDER BY started_at_ms DESC, id DESC LIMIT ?");
                int i = 0;
                for (const auto& p : patterns) st.bind(++i, p);
                st.bind(++i, static_cast<std::int64_t>(limit));
                while (st.step()) {
                    Expected e{hit_of(st, field), {}};
                    // Column 4 is the searched column. The snippet is cut around the first word
                    // only, whatever other words the query has.
                    if (field != HitField::Title) e.snippets.insert(like_snippet(st.text(4), words.front()));
                    hits.push_back(std::move(e));
                }
            }
            // The transcript statement groups by meeting and keeps one matching segment of
            // each, whichever: every matching segment is accepted.
            auto st = c.prepare("SELECT m.id, m.title, m.started_at_ms, m.project_id, s.text FROM transcript_segments s"
                                " JOIN meetings m ON m.id = s.meeting_id WHERE " +
                                joined("s.text") + " ORDER BY m.started_at_ms DESC, m.id DESC");
            int i = 0;
            for (const auto& p : patterns) st.bind(++i, p);
            std::vector<Expected> transcript;
            while (st.step()) {
                // The sort by start and id puts the segments of one meeting next to each other, so
                // comparing with the last entry is enough to group them.
                if (transcript.empty() || transcript.back().hit.id != st.text(0)) {
                    // Stops when a meeting beyond the limit begins, not when the last place is
                    // filled; otherwise the last meeting would lack the snippets of its remaining
                    // segments.
                    if (transcript.size() == limit) break;
                    transcript.push_back({hit_of(st, HitField::Transcript), {}});
                }
                transcript.back().snippets.insert(like_snippet(st.text(4), words.front()));
            }
            hits.insert(hits.end(), transcript.begin(), transcript.end());
        });
        // Notes and shared notes share rank 2, so start time alone orders them against each other.
        auto rank = [](HitField f) { return f == HitField::Title ? 3 : f == HitField::Transcript ? 1 : 2; };
        // Stability decides ties. With equal rank and start, hits keep the order they were
        // collected in: notes before shared notes, and within one field the higher id first.
        std::stable_sort(hits.begin(), hits.end(), [&](const Expected& a, const Expected& b) {
            if (rank(a.hit.field) != rank(b.hit.field)) return rank(a.hit.field) > rank(b.hit.field);
            return a.hit.started_at_ms > b.hit.started_at_ms;
        });
        std::set<std::string> seen;
        for (auto& e : hits) {
            if (out.size() == limit) break;
            if (seen.insert(e.hit.id).second) out.push_back(std::move(e));
        }
        return out;
    }

    // Every statement passed here must select id, title, start and project as its first four
    // columns. The snippet stays empty, since the caller handles it.
    static MeetingHit hit_of(const Statement& st, HitField field) {
        MeetingHit h;
        h.id = st.text(0);
        h.title = st.text(1);
        h.started_at_ms = st.int64(2);
        h.project_id = st.opt_text(3);
        h.field = field;
        return h;
    }

    // The assertions leave only this helper, so a caller running many queries has to look for
    // failures itself. Sizes are compared first because the loop indexes both lists.
    void check_search(const std::string& query, std::uint32_t limit) {
        auto got = store->search_meetings(query, limit);
        ASSERT_TRUE(got) << query;
        const auto want = expected_search(query, limit);
        ASSERT_EQ(got->size(), want.size()) << "query [" << query << "] limit " << limit;
        for (std::size_t i = 0; i < want.size(); ++i) {
            // A copy, so that the snippet can be checked against the accepted set and then cleared
            // before the whole records are compared.
            auto hit = (*got)[i];
            const auto& e = want[i];
            EXPECT_TRUE(e.hit.field == HitField::Title ? hit.snippet.empty() : e.snippets.count(hit.snippet) == 1)
                << "query [" << query << "] hit " << i << " snippet [" << hit.snippet << "]";
            hit.snippet.clear();
            EXPECT_EQ(hit, e.hit) << "query [" << query << "] hit " << i;
        }
    }

    // The list as its plain statement answers it: every condition, newest first.
    MeetingPage expected_list(const std::optional<MeetingCursor>& cursor, const MeetingFilter& f, std::uint32_t limit) {
        std::vector<std::string> conditions;
        std::vector<Value> params;
        if (cursor) {
            // Compares the pair as one value, so a page starts strictly after the cursor. After
            // (2000, "m5") come (2000, "m4") and all earlier starts, but not m5 again.
            conditions.emplace_back("(started_at_ms, id) < (?, ?)");
            params.emplace_back(cursor->started_at_ms);
            params.emplace_back(cursor->id);
        }
        // The comma keeps both pushes under the one if. A condition added without its parameter
        // would shift every later binding.
        if (f.since_ms) conditions.emplace_back("started_at_ms >= ?"), params.emplace_back(*f.since_ms);
        if (f.orphan.value_or(false)) conditions.emplace_back(ORPHAN_CONDITION);
        if (f.ungrouped.value_or(false)) conditions.emplace_back(UNGROUPED_CONDITION);
        if (f.query) {
            for (const auto& w : query_words(*f.query)) {
                conditions.emplace_back("title LIKE ? ESCAPE '\\'");
                // Wildcards inside the word are escaped, so only the two outer % signs match
                // freely and a search for "50%" needs a real percent sign.
                params.emplace_back("%" + escape_like(w) + "%");
            }
        }
        std::string sql = "SELECT " + std::string(MEETING_COLUMNS) + " FROM meetings";
        for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i ? " AND " : " WHERE ") + conditions[i];
        sql += " ORDER BY started_at_ms DESC, id DESC LIMIT ?";
        MeetingPage page;
        sql_rows([&](Conn& c) {
            auto st = c.prepare(sql);
            int i = 0;
            for (const auto& p : params) st.bind(++i, p);
            // One row more than asked for shows whether another page exists. Widening first keeps
            // the addition from wrapping at the largest 32-bit limit.
            st.bind(++i, static_cast<std::int64_t>(limit) + 1);
            while (st.step()) page.items.push_back(meeting_from_row(st));
        });
        if (page.items.size() > limit) {
            page.items.resize(limit);
            // With limit 3 and four rows read, the fourth is dropped and the cursor names the
            // third. With limit 0 there is no last item to name, so no cursor is set and paging
            // ends.
            if (limit > 0) page.next_cursor = MeetingCursor{page.items.back().started_at_ms, page.items.back().id};
        }
        return page;
    }

    void check_list(Generator& g, const std::vector<std::string>& texts) {
        MeetingFilter f;
        f.query = query(g, texts);
        if (g.chance(20)) f.orphan = true;
        if (g.chance(20)) f.ungrouped = true;
        if (g.chance(20)) f.since_ms = std::int64_t{g.below(40)} * 1000;
        std::optional<MeetingCursor> cursor;
        const std::uint32_t limit = g.below(6);
        // Page through to the end, as the interface does.
        for (int page = 0; page < 50; ++page) {
            auto got = store->list_meetings(cursor, f, limit);
            ASSERT_TRUE(got);
            const auto want = expected_list(cursor, f, limit);
            ASSERT_EQ(*got, want) << "query [" << *f.query << "] page " << page;
            if (!got->next_cursor) break;
            cursor = got->next_cursor;
        }
    }

    void check_counts() {
        MeetingCounts want;
        // The inner joins leave out ids such as "gone" that have no project or group row, and a
        // project or group without meetings gets no entry at all instead of a zero.
        sql_rows([&](Conn& c) {
            auto p = c.query("SELECT m.project_id, COUNT(*) FROM meetings m JOIN projects p ON p.id = m.project_id"
                             " GROUP BY m.project_id");
            while (p.step()) want.by_project[p.text(0)] = p.int64(1);
            auto g = c.query("SELECT m.group_id, COUNT(*) FROM meetings m JOIN meeting_groups g ON g.id = m.group_id"
                             " GROUP BY m.group_id");
            while (g.step()) want.by_group[g.text(0)] = g.int64(1);
            want.orphan = c.query_int("SELECT COUNT(*) FROM meetings WHERE " + std::string(ORPHAN_CONDITION)).value();
        });
        EXPECT_EQ(store->meeting_counts().value(), want);
    }

    void check_all(Generator& g, int queries) {
        // Read once for all queries, because the checks do not change the texts; after mutate() a
        // new call reads them again.
        const auto all = texts();
        for (int i = 0; i < queries; ++i) {
            // One limit in ten is 0, which must give an empty answer. The rest are 1 to 4 or 1 to
            // 12, small enough that a search often has more matches than places.
            const std::uint32_t limit = g.chance(10) ? 0 : 1 + g.below(g.chance(50) ? 4 : 12);
            check_search(query(g, all), limit);
            // One wrong answer ends the check, so the first failing query is not buried under
            // hundreds of others.
            if (::testing::Test::HasFailure()) return;
        }
        for (int i = 0; i < queries / 4; ++i) check_list(g, all);
        check_counts();
        // Inserting into the column named after the table is how SQLite's full-text tables take
        // commands; no row is stored, and the statement fails if the index is found inconsistent.
        sql("INSERT INTO search_meeting_text (search_meeting_text) VALUES ('integrity-check');"
            "INSERT INTO search_segment_text (search_segment_text) VALUES ('integrity-check');");
        sql_rows([](Conn& c) {
            // Every meeting and segment has its key.
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM meetings WHERE id NOT IN (SELECT meeting_id FROM search_meeting_keys)"), 0);
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM transcript_segments WHERE id NOT IN (SELECT segment_id FROM search_segment_keys)"), 0);
        });
    }

    // Changes a random share of the store the ways the program (and the sync) change it.
    void mutate(Generator& g) {
        for (int k = 0; k < 25; ++k) {
            const auto id = g.pick(ids_);
            switch (g.below(9)) {
            case 0: ASSERT_TRUE(store->update_meeting(id, g.text(4), g.text(12), std::nullopt)); break;
            case 1: ASSERT_TRUE(store->update_meeting(id, std::nullopt, std::nullopt, g.text(8))); break;
            // Raw SQL goes past the store's methods, so the index can follow only through what the
            // database itself does. The id is pasted in unquoted, which works because test ids
            // hold no quotation marks.
            case 2: sql("UPDATE meetings SET started_at_ms = " + std::to_string(g.below(40) * 1000) + " WHERE id = '" + id + "'"); break;
            case 3: segment(g, id); break;
            // random() draws from SQLite's own generator, not from g, so the seed does not fix
            // which segments change here and in the next case.
            case 4: sql("UPDATE transcript_segments SET text = 'trocado ' || text WHERE id IN (SELECT id FROM transcript_segments ORDER BY random() LIMIT 3)"); break;
            case 5: sql("UPDATE transcript_segments SET meeting_id = '" + id + "' WHERE id IN (SELECT id FROM transcript_segments ORDER BY random() LIMIT 2)"); break;
            case 6: ASSERT_TRUE(store->set_meeting_project(id, g.chance(50) ? std::optional<std::string>("p2") : std::nullopt)); break;
            case 7: ASSERT_TRUE(store->set_meeting_group(id, g.chance(50) ? std::optional<std::string>("general") : std::nullopt)); break;
            default: ASSERT_TRUE(store->clear_transcript(id)); break;
            }
        }
        // Deleted meetings, adopted ids, and meetings that arrive after their segments.
        auto gone = g.pick(ids_);
        ASSERT_TRUE(store->delete_meetings({gone}));
        // A deleted id must leave the list, or a later round would pick a meeting that is no
        // longer stored.
        ids_.erase(std::find(ids_.begin(), ids_.end(), gone));
        auto adopted = g.pick(ids_);
        ASSERT_TRUE(store->adopt_id(adopted, "srv-" + adopted));
        // The id was copied out of the list above, which matters here: replace compares with it
        // while overwriting that very element. A meeting picked again in a later round gains a
        // second "srv-".
        std::replace(ids_.begin(), ids_.end(), adopted, "srv-" + adopted);
        const auto later = "later" + std::to_string(g.below(5));
        // A meeting already stored under this id must not be added twice. Once deleted or renamed,
        // the same id may come back.
        if (std::find(ids_.begin(), ids_.end(), later) == ids_.end()) {
            auto m = meeting(later, std::int64_t{g.below(40)} * 1000, g.text(3));
            add(m);
            ids_.push_back(later);
        }
        // next_id_ only grows, so a new meeting never takes the number of a deleted one.
        insert(g, next_id_++);
    }

    template <class F>
    void sql_rows(F&& f) {
        ASSERT_TRUE(store->read(std::forward<F>(f)));
    }

    // Parents come before the rows that name them: client, projects, groups. Without these rows
    // the joins in check_counts() would find nothing to count.
    void mirrors() {
        sql("INSERT INTO clients (id, name, active) VALUES ('c', 'C', 1);"
            "INSERT INTO projects (id, client_id, title, done) VALUES ('p1', 'c', 'P1', 0), ('p2', 'c', 'P2', 0),"
            " ('p3', 'c', 'P3', 0);"
            "INSERT INTO meeting_groups (id, project_id, name) VALUES ('g1', 'p1', 'G1'), ('g2', 'p2', 'G2'),"
            " ('general', NULL, 'Geral');");
    }

    std::vector<std::string> ids_;
    int next_id_ = 0;
};

TEST_F(SearchIndex, AnswersWhatTheLikeStatementsAnswerWhileTheStoreChanges) {
    Generator g(20261216);
    mirrors();
    generate(g, 150);
    check_all(g, 400);
    // Each round builds on the store the last one left, so after a failure further rounds would
    // only repeat its effects.
    for (int round = 0; round < 4 && !HasFailure(); ++round) {
        mutate(g);
        check_all(g, 150);
    }
}

TEST_F(SearchIndex, ShortWordsAndWordsNoIndexHolds) {
    // "de" and "é" are too short for trigrams; "%de" holds a LIKE wildcard; Σ lower-cases
    // by its place in the word.
    add(meeting("a", 1, "ΟΔΟΣ de"));
    add(meeting("b", 2, "Reunião 50%"));
    ASSERT_TRUE(store->append_segment("a", domain::SpeakerSource::Me, 1, "dé falamos", {}));
    // Nothing here says which of these words should match; the test asks only that the index and
    // the LIKE statements agree, for accents and the forms of sigma as well.
    for (std::string q : {"de", "é", "dé", "ΟΣ", "Σ", "ος", "50%", "%", "\\", "0%", "ião 50"}) check_search(q, 5);
    Generator g(7);
    for (int i = 0; i < 20; ++i) check_list(g, {"ΟΔΟΣ de", "Reunião 50%"});
}

// The index is walked newest first and stops early, so a meeting whose start moves later,
// a segment that moves to a newer meeting, and segments stored before their meeting must
// all take the place of their meeting's new start.
TEST_F(SearchIndex, RowsFollowTheirMeetingsStart) {
    // Starts run from 1000 to 1029 and every meeting matches every word searched below, so only
    // the start decides who comes first, at the outset m29.
    for (int i = 0; i < 30; ++i) {
        auto m = meeting("m" + std::to_string(i), 1000 + i, "titulo " + std::to_string(i));
        m.notes = "nota comum";
        m.shared_notes = "compartilhada comum";
        add(m);
        ASSERT_TRUE(store->append_segment(m.id, domain::SpeakerSource::Me, 1, "fala comum", {}));
    }
    // Asking for a single hit makes the order visible: a row still filed under an old start would
    // put the wrong meeting in the only place. The answer reads "m29:notes", or is empty without a
    // hit.
    auto first = [&](const std::string& query) {
        auto hits = store->search_meetings(query, 1).value();
        return hits.empty() ? std::string() : hits[0].id + ":" + std::string(json::enum_text(hits[0].field));
    };
    auto first_listed = [&](const std::string& query) {
        MeetingFilter f;
        f.query = query;
        auto page = store->list_meetings(std::nullopt, f, 1).value();
        return page.items.empty() ? std::string() : page.items[0].id;
    };
    EXPECT_EQ(first("nota"), "m29:notes");

    // Any start above 1029 puts m3 on top. All four fields and the list are asked, since each has
    // to move with the meeting.
    sql("UPDATE meetings SET started_at_ms = 5000 WHERE id = 'm3'");
    EXPECT_EQ(first("titulo"), "m3:title");
    EXPECT_EQ(first("nota"), "m3:notes");
    EXPECT_EQ(first("compartilhada"), "m3:shared");
    EXPECT_EQ(first("fala"), "m3:transcript");
    EXPECT_EQ(first_listed("titulo"), "m3");

    // m4's segment moves to m5, m5 becomes the newest, then both segments move to m4. That leaves
    // m5 at 7000 without any, so m4 at 6000 leads, ahead of m3 at 5000.
    sql("UPDATE meetings SET started_at_ms = 6000 WHERE id = 'm4'");
    sql("UPDATE transcript_segments SET meeting_id = 'm5' WHERE meeting_id = 'm4'");
    sql("UPDATE meetings SET started_at_ms = 7000 WHERE id = 'm5'");
    sql("UPDATE transcript_segments SET meeting_id = 'm4' WHERE meeting_id = 'm5'");
    EXPECT_EQ(first("fala"), "m4:transcript");

    // Without its meeting this segment has no start to sort by and must not surface, so m4 stays
    // first until the meeting is stored with start 9000.
    ASSERT_TRUE(store->append_segment("chega-depois", domain::SpeakerSource::Me, 1, "fala comum", {}));
    EXPECT_EQ(first("fala"), "m4:transcript");
    add(meeting("chega-depois", 9000, "tarde"));
    EXPECT_EQ(first("fala"), "chega-depois:transcript");

    // The new id has to reach the segments as well as the meeting, or the transcript search would
    // lose this hit while the title search kept it.
    ASSERT_TRUE(store->adopt_id("chega-depois", "do-servidor"));
    EXPECT_EQ(first("fala"), "do-servidor:transcript");
    EXPECT_EQ(first("tarde"), "do-servidor:title");
}

} // namespace
} // namespace zel::storage::testing
