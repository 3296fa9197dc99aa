#pragma once
// Events of the sync module ("meetings:changed" is the meeting catalogue's own).
#include "domain/json/describe.hpp"
#include "lib/event.hpp"

#include <cstdint>
#include <string>

namespace zel::sync {

struct MeetingDeleted {
    std::string meeting_id;
};

constexpr auto describe(json::Tag<MeetingDeleted>) {
    return json::record<MeetingDeleted>("MeetingDeleted", json::required("meetingId", &MeetingDeleted::meeting_id));
}

struct TranscriptCompleted {
    std::string meeting_id;
    std::int64_t added = 0;
};

constexpr auto describe(json::Tag<TranscriptCompleted>) {
    return json::record<TranscriptCompleted>("TranscriptSynced",
        json::required("meetingId", &TranscriptCompleted::meeting_id),
        json::required("added", &TranscriptCompleted::added));
}

// A meeting left this machine (one event per meeting).
inline constexpr lib::Event<MeetingDeleted> meetings_deleted{"meetings:deleted"};
// Segments the room held and this machine lacked were added to the meeting's transcript.
inline constexpr lib::Event<TranscriptCompleted> transcript_synced{"meeting:transcript-synced"};
// The meeting's copilot tips were replaced by the server's (payload: the meeting id).
inline constexpr lib::Event<std::string> tips_synced{"copilot:tips-synced"};

} // namespace zel::sync
