#pragma once
// The local meeting catalogue as the meetings screens read it: pages of meetings under a
// filter (newest first, paged by key), one meeting by id or by calendar event, the projects and
// the tree's counters. Nothing here talks to the backend.
#include "domain/records.hpp"
#include "lib/command_row.hpp"
#include "storage/meeting_records.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::meetings {

// The page size asked for: 10 when none, at least 1, at most 200.
std::uint32_t list_limit(std::optional<std::uint32_t> limit);

boost::asio::awaitable<lib::Outcome<storage::MeetingPage>> list_meetings(storage::Store& store,
                                                                        std::optional<storage::MeetingCursor> cursor,
                                                                        std::optional<storage::MeetingFilter> filter,
                                                                        std::optional<std::uint32_t> limit);
boost::asio::awaitable<lib::Outcome<std::optional<domain::Meeting>>> get_meeting(storage::Store& store, std::string id);
boost::asio::awaitable<lib::Outcome<std::optional<domain::Meeting>>> find_meeting_by_event(storage::Store& store,
                                                                                          std::string event_id);
boost::asio::awaitable<lib::Outcome<std::vector<domain::Project>>> list_projects(storage::Store& store);
boost::asio::awaitable<lib::Outcome<storage::MeetingCounts>> meeting_counts(storage::Store& store);

} // namespace zel::meetings
