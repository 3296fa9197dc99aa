#pragma once
// What the backend knows of a meeting and its projects, for display: the meeting's live room,
// who is present in it, and what the meeting and a set of projects cost. Only the room lookup
// can fail; the others answer empty whenever the backend does not answer as expected.
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::meetings {

// One participant of a room's state.
struct PresenteNaSala {
    std::string email;
    std::optional<std::string> name;
    bool present = false;
};
constexpr auto describe(json::Tag<PresenteNaSala>) {
    return json::record<PresenteNaSala>("PresenteNaSala", json::required("email", &PresenteNaSala::email),
                                        json::optional("name", &PresenteNaSala::name),
                                        json::defaulted("present", &PresenteNaSala::present));
}

// A participant present in the room, as the interface shows it.
struct RoomParticipant {
    std::string email;
    std::optional<std::string> name;
};
constexpr auto describe(json::Tag<RoomParticipant>) {
    return json::record<RoomParticipant>("RoomParticipant", json::required("email", &RoomParticipant::email),
                                         json::optional("name", &RoomParticipant::name));
}

// The participants marked present, in the room's order.
std::vector<PresenteNaSala> so_presentes(std::vector<PresenteNaSala> participants);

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
