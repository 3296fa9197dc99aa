#pragma once
// Joining a live meeting locally: the local meeting that stands for a room on the backend,
// found by the room, by the calendar event or by the meeting key, or created and linked to the
// room. It works on the local store only; joining the room on the server comes later.
#include "domain/records.hpp"
#include "lib/app_handle.hpp"
#include "lib/arguments.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zel::meetings {

// The room, and what a meeting created for it starts with or is found by.
struct JoinArgs {
    std::string live_meeting_id;
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> meeting_key;
};
constexpr auto describe(json::Tag<JoinArgs>) {
    return lib::arguments<JoinArgs>(json::required("liveMeetingId", &JoinArgs::live_meeting_id),
                                    json::optional("title", &JoinArgs::title),
                                    json::optional("projectId", &JoinArgs::project_id),
                                    json::optional("meetingTypeId", &JoinArgs::meeting_type_id),
                                    json::optional("calendarEventId", &JoinArgs::calendar_event_id),
                                    json::optional("meetingKey", &JoinArgs::meeting_key));
}

boost::asio::awaitable<lib::Outcome<domain::Meeting>> join_live_meeting(lib::AppHandle app, JoinArgs args);

} // namespace zel::meetings
