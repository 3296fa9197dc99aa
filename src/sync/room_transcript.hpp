#pragma once
// Bringing one meeting in line with its room and the server: the room's state, the segments
// the room holds and this machine lacks, the upload when it still waits, and the server's
// copilot tips. Also the rule that decides which incoming segments are missing here, which
// the merge of two local copies uses as well.
#include "domain/records.hpp"
#include "lib/app_handle.hpp"
#include "sync/requests.hpp"
#include "sync/types.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::sync {

// Words split at Unicode white space, joined with one space, in lower case.
std::string normalized_text(std::string_view text);

// The positions of the incoming texts missing among the local ones, in incoming order: a
// text said n times here covers its first n occurrences there; empty texts never count.
std::vector<std::size_t> missing(const std::vector<std::string>& local, const std::vector<std::string>& arriving);

// The incoming segments missing locally, in their order.
std::vector<RoomSegment> missing_segments(const std::vector<std::string>& local,
                                             const std::vector<RoomSegment>& arriving);

// GET /live/meetings/{room}/transcript.
boost::asio::awaitable<TextResult<std::vector<RoomSegment>>> room_transcript(lib::AppHandle app, std::string room);

// Adds the room's segments this machine lacks; the number added (0 while this machine records
// the meeting, when none is missing, or on failure). Blocking.
std::int64_t complete_transcript(const lib::AppHandle& app, const std::string& meeting_id,
                                   const std::vector<RoomSegment>& segments);

// Whether two tip lists say the same (ids and meeting ids aside).
bool same_tips(const std::vector<domain::Tip>& a, const std::vector<domain::Tip>& b);

// Replaces the local tips with the server's when they differ; whether they were replaced.
boost::asio::awaitable<TextResult<bool>> sync_tips(lib::AppHandle app, std::string meeting_id);

// The body of `sync_meeting_with_room`: fails only with "sync_offline", when the room could
// not be read.
boost::asio::awaitable<zel::Result<void, std::string>> sync_with_room(lib::AppHandle app, std::string meeting_id);

} // namespace zel::sync
