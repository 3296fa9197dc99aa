// The meeting text index, its sort keys and the meeting tallies: tables, triggers and the
// first fill. See meeting_index.hpp for what they hold.
#include "storage/meeting_index.hpp"

#include "lib/utf8.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace zel::storage::meeting_index {

namespace {

// A sort key is the meeting's start (clamped to ±2^42 ms, more than a hundred years
// either side of 1970) times 2^20, plus a number within that millisecond. When a
// millisecond runs out of numbers the key goes above every key in use: still at or above
// its floor, so a walk only meets that row earlier than it needs to.
constexpr std::int64_t BUCKET = 1'048'576;            // 2^20
constexpr std::int64_t START_LIMIT = 4'398'046'511'104; // 2^42

std::string floor_of(std::string_view started) {
    std::string s = "(MIN(MAX(";
    s.append(started).append(", -4398046511104), 4398046511103) * 1048576)");
    return s;
}

// A fresh sort key in `table` for a row whose meeting started at `started` (SQL
// expressions).
std::string new_key(std::string_view table, std::string_view started) {
    const std::string t(table);
    return "(SELECT CASE WHEN top IS NULL THEN b WHEN top < b + 1048575 THEN top + 1"
           " ELSE (SELECT MAX(sort_key) FROM " + t + ") + 1 END"
           " FROM (SELECT b, (SELECT MAX(sort_key) FROM " + t + " WHERE sort_key BETWEEN b AND b + 1048575) AS top"
           " FROM (SELECT " + floor_of(started) + " AS b)))";
}

// Inserts fresh sort keys in `table` for the transcript segments of meeting `meeting`,
// which started at `started` (SQL expressions): numbered on from the highest key in use
// within that millisecond, or above every key when the millisecond runs out.
std::string insert_segment_keys(std::string_view table, std::string_view meeting, std::string_view started) {
    const std::string t(table);
    return "INSERT INTO " + t + " (sort_key, segment_id) SELECT"
           " CASE WHEN y.top IS NULL AND x.n <= 1048576 THEN y.b + x.rn - 1"
           " WHEN y.top IS NOT NULL AND y.top + x.n <= y.b + 1048575 THEN y.top + x.rn"
           " ELSE MAX(COALESCE(y.g, y.b - 1), y.b - 1) + x.rn END, x.id"
           " FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY id) AS rn, COUNT(*) OVER () AS n"
           " FROM transcript_segments WHERE meeting_id = " + std::string(meeting) + ") AS x,"
           " (SELECT b, (SELECT MAX(sort_key) FROM " + t + " WHERE sort_key BETWEEN b AND b + 1048575) AS top,"
           " (SELECT MAX(sort_key) FROM " + t + ") AS g FROM (SELECT " + floor_of(started) + " AS b)) AS y;\n";
}

constexpr std::string_view MEETING_DOC_COLUMNS = "title, title_folded, notes_folded, shared_folded";

// What the index holds of a text: the text, then two spaces. Every word of one or two
// characters in the text is then the start of one of its trigrams, which the trigram list
// (`search_trigrams`) finds.
std::string padded(std::string_view expression) { return "(" + std::string(expression) + " || '  ')"; }

std::string meeting_doc(std::string_view row) {
    const std::string r(row);
    return padded(r + ".title") + ", " + padded("search_fold(" + r + ".title)") + ", " +
           padded("search_fold(" + r + ".notes)") + ", " + padded("search_fold(" + r + ".shared_notes)");
}

std::string segment_doc(std::string_view text) { return padded("search_fold(" + std::string(text) + ")"); }

// Adds the trigrams of a meeting's or a segment's index text to the trigram list. (The
// list only grows: a trigram no text holds any more finds nothing.)
std::string list_trigrams(std::string_view texts, std::string_view when = "1") {
    return "INSERT OR IGNORE INTO search_trigrams (term) SELECT value FROM json_each(index_trigrams(" +
           std::string(texts) + ")) WHERE " + std::string(when) + ";\n";
}

std::string meeting_trigrams(std::string_view row, std::string_view when = "1") {
    const std::string r(row);
    return list_trigrams("COALESCE(" + padded(r + ".title") + ", '') || COALESCE(" +
                             padded("search_fold(" + r + ".title)") + ", '') || COALESCE(" +
                             padded("search_fold(" + r + ".notes)") + ", '') || COALESCE(" +
                             padded("search_fold(" + r + ".shared_notes)") + ", '')",
                         when);
}

// The segments of meeting `meeting` take keys under its start `started` (after the meeting
// arrived, or its start changed).
std::string segments_follow(std::string_view meeting, std::string_view started) {
    const std::string m(meeting);
    std::string s;
    s += "INSERT INTO search_segment_text (search_segment_text, rowid, text_folded)"
         " SELECT 'delete', k.sort_key, " + segment_doc("s.text") + " FROM transcript_segments s"
         " JOIN search_segment_keys k ON k.segment_id = s.id WHERE s.meeting_id = " + m + ";\n";
    s += "DELETE FROM search_segment_keys WHERE segment_id IN (SELECT id FROM transcript_segments WHERE meeting_id = " +
         m + ");\n";
    s += insert_segment_keys("search_segment_keys", m, started);
    s += "INSERT INTO search_segment_text (rowid, text_folded) SELECT k.sort_key, " + segment_doc("s.text") +
         " FROM transcript_segments s JOIN search_segment_keys k ON k.segment_id = s.id WHERE s.meeting_id = " + m +
         ";\n";
    return s;
}

constexpr const char* TRIGGERS[] = {
    "search_meeting_new",  "search_meeting_changed", "search_meeting_gone",  "search_meeting_moved",
    "search_segment_new",  "search_segment_changed", "search_segment_gone", "tally_meeting_new",
    "tally_meeting_changed", "tally_meeting_gone",
};

std::string script() {
    std::string s = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS search_meeting_text USING fts5(title, title_folded, notes_folded, shared_folded, content='', detail='column', tokenize='trigram case_sensitive 0');
CREATE TABLE IF NOT EXISTS search_meeting_keys (sort_key INTEGER PRIMARY KEY, meeting_id TEXT NOT NULL UNIQUE);
CREATE VIRTUAL TABLE IF NOT EXISTS search_segment_text USING fts5(text_folded, content='', detail='none', tokenize='trigram case_sensitive 0');
CREATE TABLE IF NOT EXISTS search_segment_keys (sort_key INTEGER PRIMARY KEY, segment_id INTEGER NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS search_trigrams (term TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS meeting_tallies (project_id TEXT, group_id TEXT, meetings INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS meeting_tallies_pair ON meeting_tallies (project_id, group_id);
)sql";
    const std::string doc_columns(MEETING_DOC_COLUMNS);
    const std::string no_start = "-4398046511104";

    // Meetings.
    s += "CREATE TRIGGER search_meeting_new AFTER INSERT ON meetings BEGIN\n";
    s += "INSERT OR REPLACE INTO search_meeting_keys (sort_key, meeting_id) VALUES (" +
         new_key("search_meeting_keys", "NEW.started_at_ms") + ", NEW.id);\n";
    s += "INSERT INTO search_meeting_text (rowid, " + doc_columns + ") SELECT sort_key, " + meeting_doc("NEW") +
         " FROM search_meeting_keys WHERE meeting_id = NEW.id;\n";
    s += meeting_trigrams("NEW");
    s += segments_follow("NEW.id", "NEW.started_at_ms");
    s += "END;\n";

    s += "CREATE TRIGGER search_meeting_changed AFTER UPDATE OF id, title, notes, shared_notes, started_at_ms"
         " ON meetings WHEN OLD.id IS NOT NEW.id OR OLD.title IS NOT NEW.title OR OLD.notes IS NOT NEW.notes"
         " OR OLD.shared_notes IS NOT NEW.shared_notes OR OLD.started_at_ms IS NOT NEW.started_at_ms BEGIN\n";
    s += "INSERT INTO search_meeting_text (search_meeting_text, rowid, " + doc_columns + ") SELECT 'delete', sort_key, " +
         meeting_doc("OLD") + " FROM search_meeting_keys WHERE meeting_id = OLD.id;\n";
    s += "UPDATE OR REPLACE search_meeting_keys SET meeting_id = NEW.id WHERE meeting_id = OLD.id AND OLD.id IS NOT NEW.id;\n";
    s += "UPDATE search_meeting_keys SET sort_key = " + new_key("search_meeting_keys", "NEW.started_at_ms") +
         " WHERE meeting_id = NEW.id AND OLD.started_at_ms IS NOT NEW.started_at_ms;\n";
    s += "INSERT INTO search_meeting_keys (sort_key, meeting_id) SELECT " +
         new_key("search_meeting_keys", "NEW.started_at_ms") +
         ", NEW.id WHERE NOT EXISTS (SELECT 1 FROM search_meeting_keys WHERE meeting_id = NEW.id);\n";
    s += "INSERT INTO search_meeting_text (rowid, " + doc_columns + ") SELECT sort_key, " + meeting_doc("NEW") +
         " FROM search_meeting_keys WHERE meeting_id = NEW.id;\n";
    s += meeting_trigrams("NEW", "OLD.title IS NOT NEW.title OR OLD.notes IS NOT NEW.notes"
                                 " OR OLD.shared_notes IS NOT NEW.shared_notes");
    s += "END;\n";

    s += "CREATE TRIGGER search_meeting_gone AFTER DELETE ON meetings BEGIN\n";
    s += "INSERT INTO search_meeting_text (search_meeting_text, rowid, " + doc_columns + ") SELECT 'delete', sort_key, " +
         meeting_doc("OLD") + " FROM search_meeting_keys WHERE meeting_id = OLD.id;\n";
    s += "DELETE FROM search_meeting_keys WHERE meeting_id = OLD.id;\n";
    s += "END;\n";

    s += "CREATE TRIGGER search_meeting_moved AFTER UPDATE OF started_at_ms ON meetings"
         " WHEN OLD.started_at_ms IS NOT NEW.started_at_ms BEGIN\n";
    s += segments_follow("NEW.id", "NEW.started_at_ms");
    s += "END;\n";

    // Transcript segments (a segment whose meeting is not stored yet takes the lowest keys
    // until the meeting arrives).
    const std::string start_of_new = "COALESCE((SELECT started_at_ms FROM meetings WHERE id = NEW.meeting_id), " +
                                     no_start + ")";
    s += "CREATE TRIGGER search_segment_new AFTER INSERT ON transcript_segments BEGIN\n";
    s += "INSERT OR REPLACE INTO search_segment_keys (sort_key, segment_id) VALUES (" +
         new_key("search_segment_keys", start_of_new) + ", NEW.id);\n";
    s += "INSERT INTO search_segment_text (rowid, text_folded) SELECT sort_key, " + segment_doc("NEW.text") +
         " FROM search_segment_keys WHERE segment_id = NEW.id;\n";
    s += list_trigrams(segment_doc("NEW.text"));
    s += "END;\n";

    s += "CREATE TRIGGER search_segment_changed AFTER UPDATE OF id, meeting_id, text ON transcript_segments"
         " WHEN OLD.id IS NOT NEW.id OR OLD.meeting_id IS NOT NEW.meeting_id OR OLD.text IS NOT NEW.text BEGIN\n";
    s += "INSERT INTO search_segment_text (search_segment_text, rowid, text_folded) SELECT 'delete', sort_key, " +
         segment_doc("OLD.text") + " FROM search_segment_keys WHERE segment_id = OLD.id;\n";
    s += "UPDATE OR REPLACE search_segment_keys SET segment_id = NEW.id WHERE segment_id = OLD.id AND OLD.id IS NOT NEW.id;\n";
    // Moved to a stored meeting: keys under its start. (A move to a meeting not stored yet,
    // as when a meeting takes the server's id, keeps the key of the meeting it came from.)
    s += "UPDATE search_segment_keys SET sort_key = " +
         new_key("search_segment_keys", "(SELECT started_at_ms FROM meetings WHERE id = NEW.meeting_id)") +
         " WHERE segment_id = NEW.id AND OLD.meeting_id IS NOT NEW.meeting_id"
         " AND EXISTS (SELECT 1 FROM meetings WHERE id = NEW.meeting_id);\n";
    s += "INSERT INTO search_segment_keys (sort_key, segment_id) SELECT " + new_key("search_segment_keys", start_of_new) +
         ", NEW.id WHERE NOT EXISTS (SELECT 1 FROM search_segment_keys WHERE segment_id = NEW.id);\n";
    s += "INSERT INTO search_segment_text (rowid, text_folded) SELECT sort_key, " + segment_doc("NEW.text") +
         " FROM search_segment_keys WHERE segment_id = NEW.id;\n";
    s += list_trigrams(segment_doc("NEW.text"), "OLD.text IS NOT NEW.text");
    s += "END;\n";

    s += "CREATE TRIGGER search_segment_gone AFTER DELETE ON transcript_segments BEGIN\n";
    s += "INSERT INTO search_segment_text (search_segment_text, rowid, text_folded) SELECT 'delete', sort_key, " +
         segment_doc("OLD.text") + " FROM search_segment_keys WHERE segment_id = OLD.id;\n";
    s += "DELETE FROM search_segment_keys WHERE segment_id = OLD.id;\n";
    s += "END;\n";

    // Tallies.
    auto count_in = [](std::string_view row) {
        const std::string r(row);
        return "INSERT INTO meeting_tallies (project_id, group_id, meetings) SELECT " + r + ".project_id, " + r +
               ".group_id, 0 WHERE NOT EXISTS (SELECT 1 FROM meeting_tallies WHERE project_id IS " + r +
               ".project_id AND group_id IS " + r + ".group_id);\n"
               "UPDATE meeting_tallies SET meetings = meetings + 1 WHERE project_id IS " + r +
               ".project_id AND group_id IS " + r + ".group_id;\n";
    };
    auto count_out = [](std::string_view row) {
        const std::string r(row);
        return "UPDATE meeting_tallies SET meetings = meetings - 1 WHERE project_id IS " + r +
               ".project_id AND group_id IS " + r + ".group_id;\n"
               "DELETE FROM meeting_tallies WHERE meetings <= 0 AND project_id IS " + r +
               ".project_id AND group_id IS " + r + ".group_id;\n";
    };
    s += "CREATE TRIGGER tally_meeting_new AFTER INSERT ON meetings BEGIN\n" + count_in("NEW") + "END;\n";
    s += "CREATE TRIGGER tally_meeting_changed AFTER UPDATE OF project_id, group_id ON meetings"
         " WHEN OLD.project_id IS NOT NEW.project_id OR OLD.group_id IS NOT NEW.group_id BEGIN\n" +
         count_out("OLD") + count_in("NEW") + "END;\n";
    s += "CREATE TRIGGER tally_meeting_gone AFTER DELETE ON meetings BEGIN\n" + count_out("OLD") + "END;\n";
    return s;
}

} // namespace

std::int64_t key_floor(std::int64_t started_at_ms) {
    return std::clamp(started_at_ms, -START_LIMIT, START_LIMIT - 1) * BUCKET;
}

void create(Conn& c) {
    for (const char* name : TRIGGERS) c.exec(std::string("DROP TRIGGER IF EXISTS ") + name + ";");
    c.exec(script());
}

void fill(Conn& c) {
    const std::string doc_columns(MEETING_DOC_COLUMNS);
    c.exec("INSERT INTO search_meeting_text (search_meeting_text) VALUES ('delete-all');"
           "INSERT INTO search_segment_text (search_segment_text) VALUES ('delete-all');"
           "DELETE FROM search_meeting_keys; DELETE FROM search_segment_keys; DELETE FROM meeting_tallies;");

    // Keys: numbered within each millisecond; the rare rows past a millisecond's numbers
    // go above every key.
    const std::string meetings = "SELECT id, b, ROW_NUMBER() OVER (PARTITION BY b ORDER BY id) AS rn FROM (SELECT id, " +
                                 floor_of("started_at_ms") + " AS b FROM meetings)";
    c.exec("INSERT INTO search_meeting_keys (sort_key, meeting_id) SELECT b + rn - 1, id FROM (" + meetings +
           ") WHERE rn <= 1048576;");
    c.exec("INSERT INTO search_meeting_keys (sort_key, meeting_id) SELECT (SELECT MAX(sort_key) FROM"
           " search_meeting_keys) + ROW_NUMBER() OVER (ORDER BY b, id), id FROM (" + meetings + ") WHERE rn > 1048576;");
    const std::string segments =
        "SELECT id, b, ROW_NUMBER() OVER (PARTITION BY b ORDER BY id) AS rn FROM (SELECT s.id, " +
        floor_of("COALESCE(m.started_at_ms, -4398046511104)") +
        " AS b FROM transcript_segments s LEFT JOIN meetings m ON m.id = s.meeting_id)";
    c.exec("INSERT INTO search_segment_keys (sort_key, segment_id) SELECT b + rn - 1, id FROM (" + segments +
           ") WHERE rn <= 1048576;");
    c.exec("INSERT INTO search_segment_keys (sort_key, segment_id) SELECT (SELECT MAX(sort_key) FROM"
           " search_segment_keys) + ROW_NUMBER() OVER (ORDER BY b, id), id FROM (" + segments + ") WHERE rn > 1048576;");

    // Text, in key order (the index appends fastest that way).
    c.exec("INSERT INTO search_meeting_text (rowid, " + doc_columns + ") SELECT k.sort_key, " + meeting_doc("m") +
           " FROM search_meeting_keys k JOIN meetings m ON m.id = k.meeting_id ORDER BY k.sort_key;");
    c.exec("INSERT INTO search_segment_text (rowid, text_folded) SELECT k.sort_key, " + segment_doc("s.text") +
           " FROM search_segment_keys k JOIN transcript_segments s ON s.id = k.segment_id ORDER BY k.sort_key;");
    c.exec("INSERT INTO search_meeting_text (search_meeting_text) VALUES ('optimize');"
           "INSERT INTO search_segment_text (search_segment_text) VALUES ('optimize');");
    // The trigram list, read from the two indexes themselves.
    c.exec("DELETE FROM search_trigrams;"
           "CREATE VIRTUAL TABLE temp.meeting_trigrams USING fts5vocab(main, search_meeting_text, row);"
           "CREATE VIRTUAL TABLE temp.segment_trigrams USING fts5vocab(main, search_segment_text, row);"
           "INSERT OR IGNORE INTO search_trigrams (term) SELECT term FROM temp.meeting_trigrams;"
           "INSERT OR IGNORE INTO search_trigrams (term) SELECT term FROM temp.segment_trigrams;"
           "DROP TABLE temp.meeting_trigrams; DROP TABLE temp.segment_trigrams;");

    c.exec("INSERT INTO meeting_tallies (project_id, group_id, meetings)"
           " SELECT project_id, group_id, COUNT(*) FROM meetings GROUP BY project_id, group_id;");
}

namespace {
std::string passed(std::string_view column, std::size_t words) {
    std::string out;
    for (std::size_t i = 0; i < words; ++i) {
        if (i) out += " AND ";
        out.append("sem_acento(").append(column).append(") LIKE ?").append(std::to_string(i + 2)).append(" ESCAPE '\\'");
    }
    return "(" + out + ")";
}
} // namespace

std::string meeting_walk_sql(std::string_view column, std::size_t words) {
    const std::string col = "m." + std::string(column);
    // CROSS JOIN keeps the index as the outer loop, so the rows come by descending key.
    return "SELECT f.rowid, m.id, m.title, m.started_at_ms, m.project_id, " + col + ", " + passed(col, words) +
           " FROM search_meeting_text f CROSS JOIN search_meeting_keys k CROSS JOIN meetings m"
           " WHERE search_meeting_text MATCH ?1 AND k.sort_key = f.rowid AND m.id = k.meeting_id"
           " ORDER BY f.rowid DESC";
}

std::string segment_walk_sql(std::size_t words) {
    return "SELECT f.rowid, m.id, m.title, m.started_at_ms, m.project_id, s.text, " + passed("s.text", words) +
           " FROM search_segment_text f CROSS JOIN search_segment_keys k CROSS JOIN transcript_segments s"
           " CROSS JOIN meetings m WHERE search_segment_text MATCH ?1 AND k.sort_key = f.rowid"
           " AND s.id = k.segment_id AND m.id = s.meeting_id ORDER BY f.rowid DESC";
}

namespace {

// The text of an FTS5 string: between double quotes, each double quote doubled.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    out += '"';
}

// Byte offsets of the characters of `text`, and its size at the end.
std::vector<std::size_t> char_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        lib::utf8::next_char(text, i);
    }
    starts.push_back(text.size());
    return starts;
}

} // namespace

ShortWords short_words(Conn& c, const std::vector<std::string>& literals) {
    // A word that starts more trigrams than this is left to the scan, which meets its many
    // hits early.
    constexpr std::size_t MOST_TRIGRAMS = 128;
    ShortWords out;
    std::optional<Statement> fold, starting;
    for (const auto& literal : literals) {
        const auto chars = char_starts(literal).size() - 1;
        if (chars == 0 || chars > 2 || literal.find('\0') != std::string::npos) continue;
        // The word as the index folds it: the start of the one trigram of the word padded
        // with spaces to three characters.
        if (!fold) fold = c.prepare("SELECT value FROM json_each(index_trigrams(?1))");
        fold->reset().bind(1, literal + (chars == 1 ? "  " : " "));
        if (!fold->step()) continue;
        const auto trigram = fold->text(0);
        const auto trigram_starts = char_starts(trigram);
        if (trigram_starts.size() != 4) continue;
        const auto prefix = trigram.substr(0, trigram_starts[chars]);
        if (!starting) {
            starting = c.prepare("SELECT term FROM search_trigrams WHERE term >= ?1 AND term < ?2 ORDER BY term LIMIT ?3");
        }
        starting->reset().bind(1, prefix).bind(2, prefix + "\xff").bind(3, static_cast<std::int64_t>(MOST_TRIGRAMS + 1));
        std::vector<std::string> trigrams;
        while (starting->step()) trigrams.push_back(starting->text(0));
        if (trigrams.empty()) return ShortWords{true, {}};
        if (trigrams.size() <= MOST_TRIGRAMS) out.trigrams.push_back(std::move(trigrams));
    }
    return out;
}

namespace {

// The trigrams of a word of three characters or more, as the index cuts them.
std::set<std::string> trigrams_of(const std::string& literal) {
    std::set<std::string> out;
    const auto starts = char_starts(literal);
    for (std::size_t k = 0; k + 3 < starts.size(); ++k) {
        auto trigram = literal.substr(starts[k], starts[k + 3] - starts[k]);
        // A query text ends at a NUL byte: such a trigram narrows nothing here.
        if (trigram.find('\0') == std::string::npos) out.insert(std::move(trigram));
    }
    return out;
}

std::optional<std::string> match_of(const std::set<std::string>& trigrams, std::string_view column,
                                    const ShortWords& short_words);

} // namespace

std::optional<std::string> trigram_match(const std::vector<std::string>& literals, std::string_view column,
                                         const ShortWords& short_words) {
    std::set<std::string> trigrams;
    for (const auto& literal : literals) trigrams.merge(trigrams_of(literal));
    return match_of(trigrams, column, short_words);
}

std::optional<std::string> narrow_title_match(Conn& c, const std::vector<std::string>& literals,
                                              const ShortWords& short_words) {
    // How far back from the newest key the `PROBE`-th newest row lies: of all meetings, and of
    // those whose title holds a trigram (none: fewer rows than that hold it).
    constexpr std::int64_t PROBE = 32;
    auto newest = c.prepare("SELECT MAX(sort_key) FROM search_meeting_keys");
    if (!newest.step() || newest.is_null(0)) return trigram_match(literals, "title", short_words);
    const auto top = newest.int64(0);
    auto nth_key = c.query("SELECT sort_key FROM search_meeting_keys ORDER BY sort_key DESC LIMIT 1 OFFSET ?1",
                           PROBE - 1);
    // A small store: every trigram, the walk costs little anyway.
    if (!nth_key.step()) return trigram_match(literals, "title", short_words);
    const auto every_row = static_cast<double>(top - nth_key.int64(0));
    auto nth_match = c.prepare("SELECT rowid FROM search_meeting_text WHERE search_meeting_text MATCH ?1"
                               " ORDER BY rowid DESC LIMIT 1 OFFSET ?2");
    std::set<std::string> chosen;
    for (const auto& literal : literals) {
        std::optional<std::string> rarest;
        double reach = -1;
        for (const auto& trigram : trigrams_of(literal)) {
            std::string match = "title : ";
            append_quoted(match, trigram);
            nth_match.reset().bind(1, match).bind(2, PROBE - 1);
            const double r = nth_match.step() ? static_cast<double>(top - nth_match.int64(0))
                                              : std::numeric_limits<double>::infinity();
            if (r > reach) {
                reach = r;
                rarest = trigram;
            }
            if (std::isinf(r)) break; // in fewer titles than the probe: none narrows more
        }
        // A word whose rarest trigram is in (nearly) every title narrows nothing.
        if (rarest && reach > 1.25 * every_row) chosen.insert(*rarest);
    }
    return match_of(chosen, "title", short_words);
}

namespace {

std::optional<std::string> match_of(const std::set<std::string>& trigrams, std::string_view column,
                                    const ShortWords& short_words) {
    if (trigrams.empty() && short_words.trigrams.empty()) return std::nullopt;
    std::string out(column);
    out += column.empty() ? "(" : " : (";
    bool first = true;
    for (const auto& t : trigrams) {
        if (!first) out += " AND ";
        first = false;
        append_quoted(out, t);
    }
    for (const auto& alternatives : short_words.trigrams) {
        if (!first) out += " AND ";
        first = false;
        out += '(';
        for (std::size_t k = 0; k < alternatives.size(); ++k) {
            if (k) out += " OR ";
            append_quoted(out, alternatives[k]);
        }
        out += ')';
    }
    out += ')';
    return out;
}

} // namespace

} // namespace zel::storage::meeting_index
