// The meeting search of the search palette: every typed word must occur, as a substring
// without regard to case or accents, in the same title, note, shared note or transcript
// segment of a meeting.
#include "storage/busca.hpp"

#include "storage/meeting_rows.hpp"
#include "storage/texto.hpp"

#include <algorithm>
#include <unordered_set>

namespace zel::storage {

// Splits the query with `palavras` and escapes each word for LIKE, so a typed wildcard matches
// literally. The words are not folded yet; `padroes_like` does that.
std::vector<std::string> termos_da_busca(std::string_view query) {
    auto words = palavras(query);
    for (auto& w : words) w = escapar_like(w);
    return words;
}

// Gives n identical conditions with one placeholder each, so two words on `title` need two
// patterns bound. The column name goes into the SQL as it stands and must be a constant of the
// program.
std::vector<std::string> condicoes_like(std::string_view column, std::size_t n) {
    std::string condition = "sem_acento(";
    condition.append(column).append(") LIKE ? ESCAPE '\\'");
    return std::vector<std::string>(n, condition);
}

// The words must arrive escaped: the outer percent signs are added afterwards and so stay
// wildcards. Folding here matches the `sem_acento` applied to the column.
std::vector<std::string> padroes_like(const std::vector<std::string>& escaped_words) {
    std::vector<std::string> patterns;
    patterns.reserve(escaped_words.size());
    for (const auto& w : escaped_words) patterns.push_back("%" + sem_acento(w) + "%");
    return patterns;
}

namespace {

// A higher number sorts first. Notes and shared notes tie, which leaves their order to the
// meeting's date.
int rank(HitField field) {
    switch (field) {
    case HitField::Title: return 3;
    case HitField::Notes:
    case HitField::Shared: return 2;
    case HitField::Transcript: return 1;
    }
    return 0;
}

std::string joined(const std::vector<std::string>& conditions) {
    std::string out;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        if (i) out += " AND ";
        out += conditions[i];
    }
    return out;
}

} // namespace

Result<std::vector<MeetingHit>> Search::search_meetings(const std::string& query, std::uint32_t limit) {
    const auto words = termos_da_busca(query);
    // Without words the joined condition would be empty and the WHERE clause invalid.
    if (words.empty() || limit == 0) return std::vector<MeetingHit>{};
    const auto patterns = padroes_like(words);

    struct Search {
        HitField field;
        std::string sql;
    };
    std::vector<Search> searches;
    for (auto [field, column] : {std::pair{HitField::Title, "title"}, std::pair{HitField::Notes, "notes"},
                                 std::pair{HitField::Shared, "shared_notes"}}) {
        searches.push_back({field, std::string("SELECT id, title, started_at_ms, project_id, ") + column +
                                       " FROM meetings WHERE " + joined(condicoes_like(column, words.size())) +
                                       " ORDER BY started_at_ms DESC LIMIT ?"});
    }
    // All words must occur in one segment. Grouping makes the limit count meetings rather than
    // segments; the text shown comes from one of the meeting's matching segments.
    searches.push_back({HitField::Transcript,
                        "SELECT m.id, m.title, m.started_at_ms, m.project_id, s.text FROM transcript_segments s"
                        " JOIN meetings m ON m.id = s.meeting_id WHERE " +
                            joined(condicoes_like("s.text", words.size())) +
                            " GROUP BY m.id ORDER BY m.started_at_ms DESC LIMIT ?"});

    std::vector<MeetingHit> hits;
    for (const auto& search : searches) {
        // One hold of the lock per statement; other writes may land in between.
        auto found = with_conn([&](Conn& c) {
            auto st = c.prepare(search.sql);
            int i = 0;
            // Placeholders count from 1 in the order of the SQL text: with two words, the patterns
            // take 1 and 2 and the limit takes 3.
            for (const auto& p : patterns) st.bind(++i, p);
            st.bind(++i, static_cast<std::int64_t>(limit));
            std::vector<MeetingHit> rows;
            while (st.step()) {
                MeetingHit hit;
                hit.id = st.text(0);
                hit.title = st.text(1);
                hit.started_at_ms = st.int64(2);
                hit.project_id = st.opt_text(3);
                hit.field = search.field;
                if (search.field != HitField::Title) hit.snippet = trecho_do_like(st.text_view(4), words.front());
                rows.push_back(std::move(hit));
            }
            return rows;
        });
        // One failed statement discards the hits already gathered.
        if (!found) return found.error();
        hits.insert(hits.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
    }

    // Field outweighs date: a title hit started at 1000 precedes a transcript hit started at 2000.
    std::stable_sort(hits.begin(), hits.end(), [](const MeetingHit& a, const MeetingHit& b) {
        if (rank(a.field) != rank(b.field)) return rank(a.field) > rank(b.field);
        return a.started_at_ms > b.started_at_ms;
    });
    std::unordered_set<std::string> seen;
    std::vector<MeetingHit> out;
    for (auto& hit : hits) {
        if (out.size() == limit) break;
        // A meeting may have matched in up to four searches. Since the hits are sorted, the first
        // one kept is its best-ranked field.
        if (seen.insert(hit.id).second) out.push_back(std::move(hit));
    }
    return out;
}

} // namespace zel::storage
