#pragma once
// The suggestion's view of the workspace, built from the store's mirror: a candidate per
// project, the active meeting types with their paths, and the group index.
#include "domain/records.hpp"
#include "storage/error.hpp"
#include "suggestions/suggestions.hpp"

#include <string_view>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::suggestions {

// Whether a project still runs on `today` ("YYYY-MM-DD"): not done, and without an end date or
// ending today or later (the date part of a date-time end).
bool is_current(const domain::Project& project, std::string_view today);

Candidate candidate_of(const domain::Project& project, std::string_view today);

// The active types, each with the names from the root of its tree down to it ("A › B"),
// climbing at most 8 ancestors (a cycle ends there).
std::vector<ActiveType> types_of(const std::vector<domain::MeetingType>& types);

// The general groups, then each project's groups (a later entry for the same id wins). A read
// that fails adds nothing.
GroupIndex group_index(storage::Store& store, const std::vector<domain::Project>& projects);

} // namespace zel::suggestions
