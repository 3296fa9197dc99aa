#pragma once
// Events of the meeting catalogue.
#include "domain/json/describe.hpp"
#include "lib/event.hpp"

#include <cstddef>
#include <string>

namespace zel::meetings {

// Local meetings changed (created, edited, classified, moved, removed): lists reload.
inline constexpr lib::Event<std::nullptr_t> meetings_changed{"meetings:changed"};

// A meeting left this machine; a page showing it goes back to the list.
struct MeetingDeleted {
    std::string meeting_id;
};
constexpr auto describe(json::Tag<MeetingDeleted>) {
    return json::record<MeetingDeleted>("MeetingDeleted", json::required("meetingId", &MeetingDeleted::meeting_id));
}
inline constexpr lib::Event<MeetingDeleted> meetings_deleted{"meetings:deleted"};

} // namespace zel::meetings
