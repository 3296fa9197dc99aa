#pragma once
// What the backend knows of a meeting and its projects, for display: the meeting's live room,
// who is present in it, and what the meeting and a set of projects cost. Only the room lookup
// can fail; the others answer empty whenever the backend does not answer as expected.
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::meetings {

// How long the polled requests may take in all: the interface asks for presence every 10 s and
// for costs every 15 s, so each request ends before the next one is asked and a hung server
// cannot pile requests up. A state object, made with these values on first use (tests register
// shorter ones).
struct PollTimeouts {
    std::chrono::milliseconds presence{8'000};
    std::chrono::milliseconds cost{12'000};
};
const PollTimeouts& poll_timeouts(const lib::AppHandle& app);

// A participant present in the room, as the interface shows it.
struct RoomParticipant {
    std::string email;
    std::optional<std::string> name;
};
constexpr auto describe(json::Tag<RoomParticipant>) {
    return json::record<RoomParticipant>("RoomParticipant", json::required("email", &RoomParticipant::email),
                                         json::optional("name", &RoomParticipant::name));
}

boost::asio::awaitable<lib::Outcome<std::optional<std::string>>> meeting_room(storage::Store& store,
                                                                            std::string meeting_id);
boost::asio::awaitable<lib::Outcome<std::vector<RoomParticipant>>> room_presence(lib::AppHandle app,
                                                                               std::string meeting_id);
// The backend's cost object unchanged, or null.
boost::asio::awaitable<lib::Outcome<lib::Json>> meeting_cost(lib::AppHandle app, std::string meeting_id);
// US dollars, or null.
boost::asio::awaitable<lib::Outcome<std::optional<double>>> project_cost(lib::AppHandle app,
                                                                       std::vector<std::string> project_ids);

} // namespace zel::meetings
