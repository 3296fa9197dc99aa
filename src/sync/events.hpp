#pragma once
// Events of the sync module ("meetings:changed" is the meeting catalogue's own).
#include "domain/json/describe.hpp"
#include "lib/event.hpp"

#include <cstdint>
#include <string>

namespace zel::sync {

struct ReuniaoApagada {
    std::string meeting_id;
};

constexpr auto describe(json::Tag<ReuniaoApagada>) {
    return json::record<ReuniaoApagada>("MeetingDeleted", json::required("meetingId", &ReuniaoApagada::meeting_id));
}

struct TranscricaoCompletada {
    std::string meeting_id;
    std::int64_t added = 0;
};

constexpr auto describe(json::Tag<TranscricaoCompletada>) {
    return json::record<TranscricaoCompletada>("TranscriptSynced",
        json::required("meetingId", &TranscricaoCompletada::meeting_id),
        json::required("added", &TranscricaoCompletada::added));
}

// A meeting left this machine (one event per meeting).
inline constexpr lib::Event<ReuniaoApagada> meetings_deleted{"meetings:deleted"};
// Segments the room held and this machine lacked were added to the meeting's transcript.
inline constexpr lib::Event<TranscricaoCompletada> transcript_synced{"meeting:transcript-synced"};
// The meeting's copilot tips were replaced by the server's (payload: the meeting id).
inline constexpr lib::Event<std::string> tips_synced{"copilot:tips-synced"};

} // namespace zel::sync
