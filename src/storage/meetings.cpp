// Meeting rows: create, read, patch, page through, count, delete, and the lookups that
// find a meeting by its key, calendar event or kind.
#include "storage/board_blocks.hpp"
#include "storage/meetings.hpp"

#include "domain/json/strict.hpp"
#include "lib/text_caps.hpp"
#include "storage/meeting_index.hpp"
#include "storage/meeting_rows.hpp"
#include "storage/folders.hpp"
#include "storage/schema.hpp"
#include "storage/text.hpp"

#include <algorithm>

namespace zel::storage {

using domain::Meeting;

// Positions are relative to `first`, so the order of reads must stay that of `MEETING_COLUMNS`.
// The title walk passes 1 because its sort key sits in column 0; `meeting_from_row` passes 0.
domain::Meeting meeting_from_columns(const Statement& st, int first) {
    const int c = first;
    Meeting m;
    m.id = st.text(c);
    m.title = st.text(c + 1);
    m.started_at_ms = st.int64(c + 2);
    m.notes = st.text(c + 3);
    m.enhanced_notes = st.text(c + 4);
    m.enhanced_at_ms = st.opt_int64(c + 5);
    // Only the exact text "[]" takes the shortcut. Anything else is parsed, and text that does not
    // parse leaves the list as `Meeting` initialises it, so one bad value does not lose the whole
    // row.
    if (auto text = st.text_view(c + 6); text != "[]") { // most meetings have no attendees: skip the parser
        if (auto attendees = json::from_text<std::vector<domain::Attendee>>(text)) m.attendees = std::move(*attendees);
    }
    m.calendar_event_id = st.opt_text(c + 7);
    m.project_id = st.opt_text(c + 8);
    m.meeting_type_id = st.opt_text(c + 9);
    // NULL and "[]" stay distinct: NULL leaves `present_people` unset, while "[]" sets it to an
    // empty list.
    if (auto present = st.opt_text(c + 10)) {
        if (auto ids = json::from_text<std::vector<std::string>>(*present)) m.present_people = std::move(*ids);
    }
    m.shared_notes = st.text(c + 11);
    m.group_id = st.opt_text(c + 12);
    return m;
}

domain::Meeting meeting_from_row(const Statement& st) { return meeting_from_columns(st, 0); }

std::optional<domain::Meeting> query_meeting(Statement& st) {
    if (!st.step()) return std::nullopt;
    return meeting_from_row(st);
}

// Takes an open connection rather than starting its own read, so `previous_meeting` and
// `meeting_type_path` can call it inside the read they already run.
std::optional<domain::Meeting> read_meeting(Conn& c, const std::string& id) {
    auto st = c.query("SELECT " + std::string(MEETING_COLUMNS) + " FROM meetings WHERE id = ?1", id);
    return query_meeting(st);
}

// The values fill `MeetingGroup` by position, so the select list and the member order must agree.
// `first` lets a query put other columns ahead of the group's.
domain::MeetingGroup group_from_row(const Statement& st, int first) {
    return {st.text(first), st.text(first + 1), st.opt_text(first + 2), st.opt_text(first + 3),
            st.opt_text(first + 4)};
}

// Peels one word off the front per round. "  plano  Q3 " is trimmed to "plano  Q3", gives "plano",
// leaves "Q3", gives that and ends empty. Trimming before each round keeps the word at the start
// of `rest`, which cutting by `word.size()` relies on, and keeps blanks from yielding an empty
// word. Blank text gives no words.
std::vector<std::string> query_words(std::string_view text) {
    std::vector<std::string> words;
    std::string rest = trimmed_text(text);
    while (!rest.empty()) {
        auto word = first_word(rest);
        words.emplace_back(word);
        rest = trimmed_text(std::string_view(rest).substr(word.size()));
    }
    return words;
}

namespace {

// `tail` is everything after the table name. Using `MEETING_COLUMNS` for the select list keeps the
// column positions right for `meeting_from_row`, which reads the results.
std::string select_meetings(std::string_view tail) {
    std::string sql = "SELECT ";
    sql.append(MEETING_COLUMNS).append(" FROM meetings ").append(tail);
    return sql;
}

// A filter id that is blank after trimming sets no condition.
std::optional<std::string> filter_id(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    auto trimmed = trimmed_text(*value);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

} // namespace

Result<void> Meetings::insert_meeting(const Meeting& m) {
    return with_conn([&](Conn& c) {
        // Lists that cannot be written fail the insert (as a query failure) rather than
        // standing in as empty ones.
        std::string attendees = json::to_text(m.attendees);
        // Stays unset, and is stored as NULL, when the meeting has no list of present people; an
        // empty list is written as JSON instead. `meeting_from_columns` reads the two back as
        // different values.
        std::optional<std::string> present;
        if (m.present_people) present = json::to_text(*m.present_people);
        // The arguments bind to ?1 to ?13 in order, so a new column needs its name, its
        // placeholder and its argument at the same position. `meeting_key` is not set here.
        c.run("INSERT INTO meetings"
              " (id, title, started_at_ms, notes, enhanced_notes, enhanced_at_ms,"
              " attendees, calendar_event_id, project_id, meeting_type_id,"
              " present_people, shared_notes, group_id)"
              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
              m.id, lib::capped(m.title, lib::max_title_chars, "title"), m.started_at_ms,
              lib::capped(m.notes, lib::max_note_chars, "notes"), m.enhanced_notes, m.enhanced_at_ms, attendees,
              m.calendar_event_id, m.project_id, m.meeting_type_id, present,
              lib::capped(m.shared_notes, lib::max_note_chars, "sharedNotes"), m.group_id);
    });
}

Result<std::optional<Meeting>> Meetings::get_meeting(const std::string& id) {
    return read([&](Conn& c) { return read_meeting(c, id); });
}

// An absent argument is bound as NULL, and COALESCE then keeps the stored column. An empty string
// is not NULL, so it overwrites the stored text with an empty one.
Result<void> Meetings::update_meeting(const std::string& id, const std::optional<std::string>& title,
                                   const std::optional<std::string>& notes,
                                   const std::optional<std::string>& shared_notes) {
    return with_conn([&](Conn& c) -> Result<void> {
        auto changed = c.run("UPDATE meetings SET title = COALESCE(?2, title), notes = COALESCE(?3, notes),"
                             " shared_notes = COALESCE(?4, shared_notes) WHERE id = ?1",
                             id, lib::capped(title, lib::max_title_chars, "title"),
                             lib::capped(notes, lib::max_note_chars, "notes"),
                             lib::capped(shared_notes, lib::max_note_chars, "sharedNotes"));
        // SQLite counts the rows matched, even when the new values equal the old ones, so zero
        // means that no meeting has this id.
        if (changed == 0) return StorageError::NotFound;
        return {};
    });
}

// The result is none both when the meeting does not exist and when it has no key; callers cannot
// tell the two apart from it.
Result<std::optional<std::string>> Meetings::meeting_key(const std::string& id) {
    return read([&](Conn& c) -> std::optional<std::string> {
        auto st = c.query("SELECT meeting_key FROM meetings WHERE id = ?1", id);
        if (!st.step()) return std::nullopt;
        return st.opt_text(0);
    });
}

// Several meetings may share a key; the one that started last is returned.
Result<std::optional<Meeting>> Meetings::meeting_by_key(const std::string& key) {
    return read([&](Conn& c) {
        auto st = c.query(select_meetings("WHERE meeting_key = ?1 ORDER BY started_at_ms DESC LIMIT 1"), key);
        return query_meeting(st);
    });
}

// Builds one list of conditions and parameters, then runs it in one of two ways: a walk of the
// title index when only title words can narrow the list, or a plain ordered statement. Both fetch
// up to `limit` + 1 rows in the same order and pass them to `finish`, so a cursor from one is
// valid for the other.
Result<MeetingPage> Meetings::list_meetings(const std::optional<MeetingCursor>& cursor, const MeetingFilter& filter,
                                            std::uint32_t limit) {
    const auto project = filter_id(filter.project_id);
    const auto type = filter_id(filter.meeting_type_id);
    const auto group = filter_id(filter.group_id);
    const auto words = filter.query ? query_words(*filter.query) : std::vector<std::string>{};
    // Title words are looked up in the title index, unless a project, type or group already
    // narrows the list through its own index.
    const bool by_title = !words.empty() && !project && !filter.project_ids && !type && !group;

    // The placeholders are positional, so each condition must push its parameters in the order its
    // question marks appear. Conditions without a placeholder push none.
    std::vector<std::string> conditions;
    std::vector<Value> params;
    if (cursor) {
        // The row comparison follows the list's order: after a cursor (100, "b"), a meeting at 100
        // with id "a" is still to come, while "b" itself and "c" are not. Comparing the start
        // alone would skip or repeat meetings that began at the same time.
        conditions.emplace_back("(started_at_ms, id) < (?, ?)");
        params.emplace_back(cursor->started_at_ms);
        params.emplace_back(cursor->id);
    }
    if (filter.since_ms) {
        conditions.emplace_back("started_at_ms >= ?");
        params.emplace_back(*filter.since_ms);
    }
    if (project) {
        conditions.emplace_back("project_id = ?");
        params.emplace_back(*project);
    }
    if (filter.project_ids) {
        if (filter.project_ids->empty()) {
            // A constant false condition, because an empty list must match nothing; leaving the
            // condition out would match every project.
            conditions.emplace_back("0");
        } else {
            std::string in = "project_id IN (";
            for (std::size_t i = 0; i < filter.project_ids->size(); ++i) {
                in += i ? ",?" : "?";
                params.emplace_back((*filter.project_ids)[i]);
            }
            conditions.push_back(in + ")");
        }
    }
    if (filter.orphan.value_or(false)) conditions.emplace_back(ORPHAN_CONDITION);
    if (type) {
        conditions.emplace_back("meeting_type_id = ?");
        params.emplace_back(*type);
    }
    if (group) {
        conditions.emplace_back("group_id = ?");
        params.emplace_back(*group);
    }
    if (filter.ungrouped.value_or(false)) conditions.emplace_back(UNGROUPED_CONDITION);
    // The title words last. (The index walk reads `meetings` beside the index, whose
    // columns include a `title`.)
    auto with_title = [&](std::string_view title) {
        auto all = conditions;
        for (std::size_t i = 0; i < words.size(); ++i) all.push_back(std::string(title) + " LIKE ? ESCAPE '\\'");
        return all;
    };
    // Pushed after all other parameters, as `with_title` puts its conditions last. Escaping makes
    // a typed % or _ literal: "50%" becomes the pattern "%50\%%".
    for (const auto& word : words) params.emplace_back("%" + escape_like(word) + "%");

    // The extra row only tells whether more follow. With a limit of 2, three rows are cut to two
    // and the cursor is the second one, since the next page starts strictly after it; exactly two
    // rows give no cursor.
    auto finish = [limit](std::vector<Meeting> items) {
        MeetingPage page;
        page.items = std::move(items);
        if (page.items.size() > limit) {
            page.items.resize(limit);
            // A limit of 0 asks for nothing and has no next page.
            if (limit > 0) page.next_cursor = MeetingCursor{page.items.back().started_at_ms, page.items.back().id};
        }
        return page;
    };

    if (by_title) {
        // The conditions go in the select list as one flag rather than in WHERE, so the loop also
        // sees the sort keys of rows that fail and can stop on them. Starting from "1" lets each
        // condition be appended with AND.
        std::string passed = "1";
        for (const auto& c : with_title("m.title")) passed += " AND " + c;
        std::string columns;
        // Prefixes each column with the table alias, turning "id, title" into "m.id, m.title",
        // because the index tables joined beside `meetings` have column names in common with it.
        for (std::string_view rest = MEETING_COLUMNS; !rest.empty();) {
            auto comma = rest.find(',');
            auto column = rest.substr(0, comma);
            while (!column.empty() && column.front() == ' ') column.remove_prefix(1);
            columns.append(columns.empty() ? "m." : ", m.").append(column);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        // CROSS JOIN keeps the index as the outer loop, so the rows come by descending key.
        const std::string sql = "SELECT f.rowid, " + columns + ", (" + passed +
                                ") FROM search_meeting_text f CROSS JOIN search_meeting_keys k CROSS JOIN meetings m"
                                " WHERE search_meeting_text MATCH :match AND f.rowid >= :floor"
                                " AND k.sort_key = f.rowid AND m.id = k.meeting_id ORDER BY f.rowid DESC";
        ZEL_TRY(auto walked, read([&](Conn& c) -> std::optional<MeetingPage> {
            const auto short_words = meeting_index::short_words(c, words);
            // An empty page, not `nullopt`: the answer is known, so the plain statement need not
            // run. `nullopt` below means that the index cannot help.
            if (short_words.absent) return MeetingPage{}; // a word no title holds
            const auto match = meeting_index::narrow_title_match(c, words, short_words);
            if (!match) return std::nullopt;
            auto st = c.prepare(sql);
            int i = 0;
            // The question marks stand in the select list, ahead of :match and :floor, so they
            // take numbers 1 to n and the two named parameters come after them.
            for (const auto& p : params) st.bind(++i, p);
            st.bind(":match", *match);
            // The floor cuts off the old end of the index. It is only a lower bound for the keys
            // of meetings starting at `since_ms`, so the exact `started_at_ms` test stays among
            // the conditions.
            st.bind(":floor", filter.since_ms ? meeting_index::key_floor(*filter.since_ms) : INT64_MIN);
            // Widened before adding one, so the largest `limit` does not wrap round to 0. The
            // collector is needed because key order alone does not settle the order by start and
            // id.
            meeting_index::NewestFirst<Meeting> top(static_cast<std::size_t>(limit) + 1);
            // Column 0 is the sort key and 1 to 13 are the meeting's columns, so the flag is
            // column 14. Adding a column to `MEETING_COLUMNS` moves it.
            const int passed_col = 1 + 13;
            while (st.step()) {
                // Tested before the flag, so that a row failing the conditions can end the walk
                // too.
                if (top.done_before(st.int64(0))) break;
                // A NULL flag counts as failed, just as a NULL condition in WHERE drops the row.
                if (st.is_null(passed_col) || st.int64(passed_col) == 0) continue;
                top.add(meeting_from_columns(st, 1));
            }
            return finish(top.take());
        }));
        if (walked) return std::move(*walked);
        // No word the index narrows by: the plain statement below.
    }

    // Stays empty when there is neither a filter nor a cursor, and the statement then lists every
    // meeting.
    std::string where;
    const auto all = with_title("title");
    for (std::size_t i = 0; i < all.size(); ++i) {
        where += i ? " AND " : "WHERE ";
        where += all[i];
    }
    const std::string sql = select_meetings(where + " ORDER BY started_at_ms DESC, id DESC LIMIT ?");
    return read([&](Conn& c) {
        auto st = c.prepare(sql);
        int i = 0;
        for (const auto& p : params) st.bind(++i, p);
        st.bind(++i, static_cast<std::int64_t>(limit) + 1);
        std::vector<Meeting> items;
        while (st.step()) items.push_back(meeting_from_row(st));
        return finish(std::move(items));
    });
}

// The counts come from `meeting_tallies` (meetings per project and group pair), which the
// database keeps up to date, so they cost the number of pairs, not of meetings.
Result<MeetingCounts> Meetings::meeting_counts() {
    // All three counts run in one read. With tallies of 3 for (P, A) and 2 for (P, B), project P
    // gets 5, group A 3 and group B 2. The joins drop ids that are not mirrored, and a project or
    // group without a tally row is missing from its map rather than 0.
    return read([](Conn& c) {
        MeetingCounts counts;
        auto projects = c.query("SELECT t.project_id, SUM(t.meetings) FROM meeting_tallies t"
                                " JOIN projects p ON p.id = t.project_id GROUP BY t.project_id");
        while (projects.step()) counts.by_project[projects.text(0)] = projects.int64(1);
        auto groups = c.query("SELECT t.group_id, SUM(t.meetings) FROM meeting_tallies t"
                              " JOIN meeting_groups g ON g.id = t.group_id GROUP BY t.group_id");
        while (groups.step()) counts.by_group[groups.text(0)] = groups.int64(1);
        // `ORPHAN_CONDITION` names only `project_id` and `group_id`, which the tallies also have,
        // so the meeting list and this count share one definition. SUM over no rows is NULL, hence
        // the COALESCE.
        counts.orphan = c.query_int("SELECT COALESCE(SUM(meetings), 0) FROM meeting_tallies WHERE " +
                                    std::string(ORPHAN_CONDITION))
                            .value_or(0);
        return counts;
    });
}

// All ids go in one transaction. The result counts rows removed from `meetings`, so an unknown id,
// or the second occurrence of a repeated one, adds nothing.
Result<std::uint64_t> Meetings::delete_meetings(const std::vector<std::string>& ids) {
    if (ids.empty()) return std::uint64_t{0};
    return transaction([&](Conn& c) {
        // Children first: their delete triggers queue the meeting again, so `sync_queue`
        // goes after them, and the guest trigger reads the meeting row, so it goes last.
        std::vector<Statement> children;
        // Prepared once and reset for each id. The order of `MEETING_TABLES` is the order of
        // deletion.
        for (const auto table : MEETING_TABLES) {
            children.push_back(c.prepare("DELETE FROM " + std::string(table) + " WHERE meeting_id = ?1"));
        }
        auto meeting = c.prepare("DELETE FROM meetings WHERE id = ?1");
        // The board id is rebuilt from its prefix and the meeting id: for "m1" it is
        // "nota:notes:m1".
        auto images = c.prepare("DELETE FROM whiteboard_files WHERE whiteboard_id = ?2 || ?1");
        std::uint64_t deleted = 0;
        for (const auto& id : ids) {
            // The local boards its notes hold go with it (this reads the notes, so first).
            delete_boards_of_meeting(c, id);
            for (auto& st : children) st.reset().bind(1, id).run();
            images.reset().bind(1, id).bind(2, NOTE_BOARD_PREFIX).run();
            meeting.reset().bind(1, id).run();
            // Must directly follow the delete from `meetings`, since `changes` reports on the
            // latest statement.
            deleted += static_cast<std::uint64_t>(c.changes());
        }
        return deleted;
    });
}

// ---- lookups ----------------------------------------------------------------------------------

Result<std::optional<Meeting>> Meetings::meeting_by_event(const std::string& calendar_event_id) {
    return read([&](Conn& c) {
        auto st = c.query(select_meetings("WHERE calendar_event_id = ?1 ORDER BY started_at_ms DESC LIMIT 1"),
                          calendar_event_id);
        return query_meeting(st);
    });
}

// Finds the nearest earlier meeting with the same project, type and group. A meeting without a
// project or a type has no kind to compare, so it has no previous one.
Result<std::optional<Meeting>> Meetings::previous_meeting(const std::string& meeting_id) {
    return read([&](Conn& c) -> std::optional<Meeting> {
        auto meeting = read_meeting(c, meeting_id);
        if (!meeting || !meeting->project_id || !meeting->meeting_type_id) return std::nullopt;
        const Meeting& m = *meeting;
        // `group_id IS ?5` also matches NULL with NULL, so an ungrouped meeting finds ungrouped
        // ones; "=" would never be true there. At equal start times the smaller id counts as
        // earlier, the same order as the meeting list.
        auto st = c.query(select_meetings("WHERE project_id = ?1 AND meeting_type_id = ?2 AND group_id IS ?5"
                                          " AND id != ?3 AND (started_at_ms, id) < (?4, ?3)"
                                          " ORDER BY started_at_ms DESC, id DESC LIMIT 1"),
                          *m.project_id, *m.meeting_type_id, m.id, m.started_at_ms, m.group_id);
        return query_meeting(st);
    });
}

// Returns the newest other meetings that have a title and at least one of project, group or type.
// Rows with `classificacao_oculta` set are left out.
Result<std::vector<HistoryEntry>> Meetings::classified_history(const std::string& meeting_id, std::int64_t limit) {
    return read([&](Conn& c) {
        auto st = c.query(
            "SELECT title, project_id, group_id, meeting_type_id, started_at_ms FROM meetings"
            " WHERE id <> ?1 AND classificacao_oculta = 0 AND trim(title) <> ''"
            " AND (COALESCE(project_id, '') <> '' OR COALESCE(group_id, '') <> ''"
            " OR COALESCE(meeting_type_id, '') <> '')"
            " ORDER BY started_at_ms DESC LIMIT ?2",
            meeting_id, limit);
        // A blank id counts as none; any other value comes back as stored.
        auto id_or_none = [&](int col) -> std::optional<std::string> {
            auto v = st.opt_text(col);
            if (v && trimmed_text(*v).empty()) return std::nullopt;
            return v;
        };
        std::vector<HistoryEntry> entries;
        while (st.step()) entries.push_back({st.text(0), id_or_none(1), id_or_none(2), id_or_none(3), st.int64(4)});
        return entries;
    });
}

// Climbs from the meeting's own type through `parent_id`, then reverses, so the topmost type comes
// first and the meeting's own last. A type that is not mirrored gives an empty path.
Result<std::vector<domain::MeetingType>> Meetings::meeting_type_path(const std::string& meeting_id) {
    using Path = std::vector<domain::MeetingType>;
    return read([&](Conn& c) -> Path {
        auto meeting = read_meeting(c, meeting_id);
        if (!meeting || !meeting->meeting_type_id) return {};
        const auto types = read_meeting_types(c);

        constexpr std::size_t MAX_DEPTH = 32; // a chain of parents that loops ends here
        Path path;
        std::string current = *meeting->meeting_type_id;
        while (path.size() < MAX_DEPTH) {
            auto it = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.id == current; });
            // A parent that is not mirrored ends the climb, and the types found so far are kept.
            if (it == types.end()) break;
            path.push_back(*it);
            if (!it->parent_id) break;
            current = *it->parent_id;
        }
        std::reverse(path.begin(), path.end());
        return path;
    });
}

} // namespace zel::storage
