// The meeting search of the search palette: every typed word must occur, as a substring
// without regard to case or accents, in the same title, note, shared note or transcript
// segment of a meeting. Each field yields its newest matching meetings; the trigram index
// (storage/meeting_index.hpp) narrows the rows the LIKE test runs on, and a walk by
// descending sort key stops once no older row can still be among them.
#include "storage/search.hpp"

#include "storage/meeting_index.hpp"
#include "storage/meeting_rows.hpp"
#include "storage/text.hpp"

#include <algorithm>
#include <unordered_set>

namespace zel::storage {

std::vector<std::string> search_terms(std::string_view query) {
    auto words = query_words(query);
    for (auto& w : words) w = escape_like(w);
    return words;
}

std::vector<std::string> like_conditions(std::string_view column, std::size_t n) {
    std::string condition = "sem_acento(";
    condition.append(column).append(") LIKE ? ESCAPE '\\'");
    return std::vector<std::string>(n, condition);
}

std::vector<std::string> like_patterns(const std::vector<std::string>& escaped_words) {
    std::vector<std::string> patterns;
    patterns.reserve(escaped_words.size());
    for (const auto& w : escaped_words) patterns.push_back("%" + lower_unaccented(w) + "%");
    return patterns;
}

namespace {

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

struct Field {
    HitField field;
    const char* column; // in `meetings`
    const char* folded; // in the meeting text index
};
constexpr Field FIELDS[] = {{HitField::Title, "title", "title_folded"},
                            {HitField::Notes, "notes", "notes_folded"},
                            {HitField::Shared, "shared_notes", "shared_folded"}};

// One field's hits: the `limit` newest meetings (start time, then id, descending) whose
// `column` holds every word. A hit's snippet holds the matched text until the end.
class FieldSearch {
public:
    FieldSearch(Conn& c, const std::vector<std::string>& patterns, const std::vector<std::string>& literals,
                const meeting_index::ShortWords& short_words, std::uint32_t limit)
        : c_(c), patterns_(patterns), literals_(literals), short_words_(short_words), limit_(limit) {}

    std::vector<MeetingHit> meetings(const Field& f) {
        if (auto match = meeting_index::trigram_match(literals_, f.folded, short_words_)) {
            auto st = c_.prepare(meeting_index::meeting_walk_sql(f.column, patterns_.size()));
            bind(st, *match);
            meeting_index::NewestFirst<MeetingHit> top(limit_);
            while (st.step()) {
                if (top.done_before(st.int64(0))) break;
                if (!passed(st, 6)) continue;
                top.add(hit_of(st, 1, f.field));
            }
            return top.take();
        }
        // Only words the index cannot narrow by: every row is tested, newest first.
        auto st = c_.prepare(std::string("SELECT id, title, started_at_ms, project_id, ") + f.column +
                             " FROM meetings WHERE " + joined(like_conditions(f.column, patterns_.size())) +
                             " ORDER BY started_at_ms DESC, id DESC LIMIT ?");
        return rows(st, f.field);
    }

    std::vector<MeetingHit> transcript() {
        if (auto match = meeting_index::trigram_match(literals_, "", short_words_)) {
            auto st = c_.prepare(meeting_index::segment_walk_sql(patterns_.size()));
            bind(st, *match);
            meeting_index::NewestFirst<MeetingHit> top(limit_);
            std::unordered_set<std::string> seen;
            while (st.step()) {
                if (top.done_before(st.int64(0))) break;
                if (!passed(st, 6)) continue;
                auto hit = hit_of(st, 1, HitField::Transcript);
                if (seen.insert(hit.id).second) top.add(std::move(hit));
            }
            return top.take();
        }
        // Newest meetings first, each asked for one matching segment.
        auto st = c_.prepare("SELECT id, title, started_at_ms, project_id, t FROM (SELECT m.id, m.title,"
                             " m.started_at_ms, m.project_id, (SELECT s.text FROM transcript_segments s"
                             " WHERE s.meeting_id = m.id AND " +
                             joined(like_conditions("s.text", patterns_.size())) +
                             " LIMIT 1) AS t FROM meetings m ORDER BY m.started_at_ms DESC, m.id DESC)"
                             " WHERE t IS NOT NULL LIMIT ?");
        return rows(st, HitField::Transcript);
    }

private:
    void bind(Statement& st, const std::string& match) {
        st.bind(1, match);
        for (std::size_t i = 0; i < patterns_.size(); ++i) st.bind(static_cast<int>(i) + 2, patterns_[i]);
    }

    static bool passed(const Statement& st, int col) { return !st.is_null(col) && st.int64(col) != 0; }

    // (id, title, started_at_ms, project_id, matched text) from column `first` on.
    static MeetingHit hit_of(const Statement& st, int first, HitField field) {
        MeetingHit hit;
        hit.id = st.text(first);
        hit.title = st.text(first + 1);
        hit.started_at_ms = st.int64(first + 2);
        hit.project_id = st.opt_text(first + 3);
        hit.field = field;
        if (field != HitField::Title) hit.snippet = st.text(first + 4);
        return hit;
    }

    std::vector<MeetingHit> rows(Statement& st, HitField field) {
        int i = 0;
        for (const auto& p : patterns_) st.bind(++i, p);
        st.bind(++i, static_cast<std::int64_t>(limit_));
        std::vector<MeetingHit> out;
        while (st.step()) out.push_back(hit_of(st, 0, field));
        return out;
    }

    Conn& c_;
    const std::vector<std::string>& patterns_;
    const std::vector<std::string>& literals_;
    const meeting_index::ShortWords& short_words_;
    std::uint32_t limit_;
};

} // namespace

Result<std::vector<MeetingHit>> Search::search_meetings(const std::string& query, std::uint32_t limit) {
    const auto words = search_terms(query);
    if (words.empty() || limit == 0) return std::vector<MeetingHit>{};
    const auto patterns = like_patterns(words);
    // What each pattern asks for between its "%": the word lower-cased and folded.
    std::vector<std::string> literals;
    for (const auto& w : query_words(query)) literals.push_back(lower_unaccented(w));

    // Title, notes, shared notes, then transcript, all from one state of the database.
    ZEL_TRY(auto hits, read([&](Conn& c) {
        std::vector<MeetingHit> hits;
        const auto short_words = meeting_index::short_words(c, literals);
        if (short_words.absent) return hits; // a word no text holds
        FieldSearch search(c, patterns, literals, short_words, limit);
        for (const auto& f : FIELDS) {
            auto rows = search.meetings(f);
            hits.insert(hits.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        }
        auto rows = search.transcript();
        hits.insert(hits.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        return hits;
    }));

    std::stable_sort(hits.begin(), hits.end(), [](const MeetingHit& a, const MeetingHit& b) {
        if (rank(a.field) != rank(b.field)) return rank(a.field) > rank(b.field);
        return a.started_at_ms > b.started_at_ms;
    });
    std::unordered_set<std::string> seen;
    std::vector<MeetingHit> out;
    for (auto& hit : hits) {
        if (out.size() == limit) break;
        if (!seen.insert(hit.id).second) continue;
        // The excerpt is cut only for the hits returned.
        if (hit.field != HitField::Title) hit.snippet = like_snippet(hit.snippet, words.front());
        out.push_back(std::move(hit));
    }
    return out;
}

} // namespace zel::storage
