#pragma once
// Where live rooms meet the sync module: uploading one meeting, the sweep of rooms and
// deleted meetings, and bringing one meeting in line with its room. The sync module installs
// its operations here (`app.manage(std::make_shared<live::SyncHooks>(…))` at its setup step);
// until it does, each answers success and does nothing.
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <functional>
#include <string>

namespace zel::live {

using SyncOutcome = boost::system::result<void, std::string>; // the failure's log text

struct SyncHooks {
    // Uploads one meeting with its segments (`sync::enviar`).
    std::function<boost::asio::awaitable<SyncOutcome>(lib::AppHandle, std::string)> upload;
    // The sweep of meetings deleted elsewhere and of room states (`sync::varrer_apagadas`).
    std::function<boost::asio::awaitable<SyncOutcome>(lib::AppHandle)> sweep;
    // One meeting brought in line with its room (`sync_meeting_with_room`).
    std::function<boost::asio::awaitable<SyncOutcome>(lib::AppHandle, std::string)> sync_meeting;
};

boost::asio::awaitable<SyncOutcome> enviar(lib::AppHandle app, std::string meeting_id);
boost::asio::awaitable<SyncOutcome> varrer_apagadas(lib::AppHandle app);
boost::asio::awaitable<SyncOutcome> sync_meeting_with_room(lib::AppHandle app, std::string meeting_id);

// Whether copilot runs for that meeting now (the copilot module answers here once it exists;
// until then, never).
bool copilot_roda(const lib::AppHandle& app, const std::string& meeting_id);

} // namespace zel::live
