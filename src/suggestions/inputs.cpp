/*
 * Turns project, meeting-type and group records into the shapes the suggestion engine scores.
 * candidate_of stores the answer of is_current with the project's copied fields, so later scoring
 * needs no date. types_of works from the list it is given alone, while group_index asks the store
 * once for the general groups and once more per project.
 */
#include "suggestions/inputs.hpp"

#include "storage/store.hpp"

#include <algorithm>
#include <unordered_map>

namespace zel::suggestions {

namespace {

constexpr std::size_t date_bytes = 10; // "YYYY-MM-DD"
constexpr int most_ancestors = 8;

bool continuation_byte(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

} // namespace

bool is_current(const domain::Project& project, std::string_view today) {
    if (project.done) return false;
    if (!project.end_date || project.end_date->empty()) return true;
    std::string_view end = *project.end_date;
    // Only the date part of a longer text, unless that would cut a character in two.
    if (end.size() > date_bytes && !continuation_byte(end[date_bytes])) end = end.substr(0, date_bytes);
    // Year-first dates with leading zeros sort as text in calendar order, so an end of 2024-05-10
    // on that same day compares as 0 and still counts as running.
    return end.compare(today) >= 0;
}

Candidate candidate_of(const domain::Project& project, std::string_view today) {
    Candidate c;
    c.id = project.id;
    c.title = project.title;
    for (const auto& person : project.people)
        if (person.email) c.people.push_back(ProjectPerson{*person.email, person.side});
    if (project.client) c.client = project.client->name;
    c.current = is_current(project, today);
    return c;
}

std::vector<ActiveType> types_of(const std::vector<domain::MeetingType>& types) {
    std::unordered_map<std::string_view, const domain::MeetingType*> by_id;
    // Inactive types go in too, because an active type may hang below one. The keys are views into
    // the list, which must stay unchanged while the map is in use.
    for (const auto& t : types) by_id.emplace(t.id, &t);
    std::vector<ActiveType> out;
    for (const auto& t : types) {
        if (!t.active) continue;
        std::vector<std::string_view> names{t.name};
        const domain::MeetingType* at = &t;
        // A path holds at most nine names, the type's own and eight above it. A parent id not in
        // the list ends the climb early.
        for (int climbed = 0; climbed < most_ancestors && at->parent_id; ++climbed) {
            auto parent = by_id.find(*at->parent_id);
            if (parent == by_id.end()) break;
            at = parent->second;
            names.push_back(at->name);
        }
        std::string path;
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            if (!path.empty()) path += " \u203A ";
            path += *name;
        }
        out.push_back(ActiveType{t.id, t.name, std::move(path)});
    }
    return out;
}

GroupIndex group_index(storage::Store& store, const std::vector<domain::Project>& projects) {
    GroupIndex index;
    if (auto general = store.list_groups(std::nullopt)) {
        for (const auto& g : *general) index[g.id] = IndexedGroup{std::nullopt, g.name};
    }
    for (const auto& p : projects) {
        auto groups = store.list_groups(p.id);
        if (!groups) continue;
        for (const auto& g : *groups) index[g.id] = IndexedGroup{p.id, g.name};
    }
    return index;
}

} // namespace zel::suggestions
