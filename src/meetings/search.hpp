#pragma once
// The search palette's meeting search (words in titles, notes, shared notes and transcripts,
// one hit per meeting with a snippet) and the statistics of a set of projects.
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

// The hits asked for: 12 when none, at least 1, at most 200.
std::uint32_t search_limit(std::optional<std::uint32_t> limit);

boost::asio::awaitable<lib::Outcome<std::vector<storage::MeetingHit>>> search_meetings(
    storage::Store& store, std::string query, std::optional<std::uint32_t> limit);

boost::asio::awaitable<lib::Outcome<storage::ProjectStats>> project_stats(storage::Store& store,
                                                                         std::vector<std::string> project_ids);

} // namespace zel::meetings
