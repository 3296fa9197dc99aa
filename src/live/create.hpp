#pragma once
// Creating a meeting on this machine.
#include "domain/json/describe.hpp"
#include "domain/records.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::live {

// The new meeting's values, all optional (absent and null alike). Also read from an array of
// the seven values in this order.
struct NewMeeting {
    std::optional<std::string> title;
    std::optional<std::vector<domain::Attendee>> attendees;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> meeting_key;
    std::optional<std::int64_t> started_at_ms;
    std::optional<std::string> project_id;
    std::optional<std::string> group_id;
};
constexpr auto describe(json::Tag<NewMeeting>) {
    using N = NewMeeting;
    return json::record<N>("NewMeeting", json::optional("title", &N::title), json::optional("attendees", &N::attendees),
                           json::optional("calendarEventId", &N::calendar_event_id),
                           json::optional("meetingKey", &N::meeting_key),
                           json::optional("startedAtMs", &N::started_at_ms),
                           json::optional("projectId", &N::project_id), json::optional("groupId", &N::group_id));
}

// Inserts the meeting (queued for upload by the store), announces it, and places it in the
// named group on the server when there is one (best effort). Fails only when the insert
// failed, with the storage code.
boost::asio::awaitable<lib::Outcome<domain::Meeting>> create_meeting(lib::AppHandle app,
                                                                     std::optional<NewMeeting> new_meeting);

} // namespace zel::live
