#pragma once
// Deleting meetings everywhere: the meeting's live room on the backend (only people who took
// part may), the server's synced copy, then this machine's copy. The copy here never goes
// while the server still holds the meeting.
#include "domain/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::meetings {

// The server step for one meeting: the ids to remove here (that meeting), or "nao_participa"
// (the room refused: the user did not take part) or "sync_offline".
boost::asio::awaitable<zel::Result<std::vector<std::string>, std::string>> delete_on_server(
    lib::AppHandle app, std::string meeting_id);

boost::asio::awaitable<lib::Outcome<std::uint64_t>> delete_meetings(lib::AppHandle app, std::vector<std::string> ids);
boost::asio::awaitable<lib::Outcome<void>> delete_meeting(lib::AppHandle app, std::string id);

} // namespace zel::meetings
