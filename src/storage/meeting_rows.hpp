#pragma once
// What the store's meeting files share: the meeting, group, type and project readers, the
// one-meeting query, the conditions of the meeting list and counters, and the word splitting of the
// title filter and the meeting search. Internal to src/storage.
#include "domain/records.hpp"
#include "storage/sqlite.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {

// Board ids of a meeting's private note start with this text, followed by the meeting id.
inline constexpr std::string_view NOTE_BOARD_PREFIX = "nota:notes:";

// A meeting that belongs nowhere: no project (NULL, empty or not mirrored), and not in a
// general group.
inline constexpr std::string_view ORPHAN_CONDITION =
    "((project_id IS NULL OR project_id = '' "
    "OR NOT EXISTS (SELECT 1 FROM projects p WHERE p.id = project_id)) "
    "AND NOT EXISTS (SELECT 1 FROM meeting_groups g "
    "WHERE g.id = group_id AND g.project_id IS NULL))";

// A meeting without a group, or whose group is no longer mirrored.
inline constexpr std::string_view UNGROUPED_CONDITION =
    "(group_id IS NULL OR NOT EXISTS (SELECT 1 FROM meeting_groups g "
    "WHERE g.id = group_id))";

// A row of the columns of `MEETING_COLUMNS`, by position. An `attendees` text that does not
// read gives an empty list; a `present_people` text that does not read gives none.
domain::Meeting meeting_from_row(const Statement& st);
// The same from the 13 columns starting at `first`.
domain::Meeting meeting_from_columns(const Statement& st, int first);

// The first row of a prepared and bound statement over `MEETING_COLUMNS`, or none.
std::optional<domain::Meeting> query_meeting(Statement& st);

// The meeting with that id, or none.
std::optional<domain::Meeting> read_meeting(Conn& conn, const std::string& id);

// Every mirrored meeting type, ordered by `sort` and then by name.
std::vector<domain::MeetingType> read_meeting_types(Conn& conn);

// The mirrored projects with their client and people.
std::vector<domain::Project> read_projects(Conn& conn);

// A row of (id, name, icon, color, context).
domain::MeetingGroup group_from_row(const Statement& st, int first = 0);

// The words of a text: runs between Unicode white space, never empty.
std::vector<std::string> query_words(std::string_view text);

} // namespace zel::storage

namespace zel::storage {

// The words of a meeting search, each escaped for LIKE … ESCAPE '\'.
std::vector<std::string> search_terms(std::string_view query);
// n copies of "sem_acento(<column>) LIKE ? ESCAPE '\'".
std::vector<std::string> like_conditions(std::string_view column, std::size_t n);
// One pattern per escaped word: "%" + the word lower-cased and folded + "%".
std::vector<std::string> like_patterns(const std::vector<std::string>& escaped_words);

} // namespace zel::storage
