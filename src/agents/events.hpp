#pragma once
// The payloads of the four events that every meeting-scoped streaming feature sends while its
// answer arrives ("<area>:phase", "<area>:delta", then at most one of "<area>:done" and
// "<area>:failed"). Each feature declares its own events with these payloads.
#include "domain/json/describe.hpp"

#include <string>

namespace zel::agents {

// The agent's current phase, as it sent it.
struct MeetingPhase {
    std::string meeting_id;
    std::string phase;
    friend bool operator==(const MeetingPhase&, const MeetingPhase&) = default;
};
constexpr auto describe(json::Tag<MeetingPhase>) {
    return json::record<MeetingPhase>("AiPhase", json::required("meetingId", &MeetingPhase::meeting_id),
                                      json::required("phase", &MeetingPhase::phase));
}

// A piece of answer text, or the whole text at the end.
struct MeetingText {
    std::string meeting_id;
    std::string text;
    friend bool operator==(const MeetingText&, const MeetingText&) = default;
};
constexpr auto describe(json::Tag<MeetingText>) {
    return json::record<MeetingText>("AiText", json::required("meetingId", &MeetingText::meeting_id),
                                     json::required("text", &MeetingText::text));
}

// The agent's own error code.
struct MeetingFailure {
    std::string meeting_id;
    std::string code;
    friend bool operator==(const MeetingFailure&, const MeetingFailure&) = default;
};
constexpr auto describe(json::Tag<MeetingFailure>) {
    return json::record<MeetingFailure>("AiFailure", json::required("meetingId", &MeetingFailure::meeting_id),
                                        json::required("code", &MeetingFailure::code));
}

} // namespace zel::agents
