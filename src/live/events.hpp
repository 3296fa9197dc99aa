#pragma once
// Events of live rooms.
#include "lib/event.hpp"
#include "live/types.hpp"

#include <string>

namespace zel::live {

// The room chose another participant's machine (or none) as its audio source.
inline constexpr lib::Event<LiveSource> live_source{"live:source"};

// The recording's failure, as a room that refused it reports it ({source: "them", reason:
// "sala_perdida"}). The recording owns this event's declaration in the table.
struct RecordingFailure {
    std::string source;
    std::string reason;
};
constexpr auto describe(json::Tag<RecordingFailure>) {
    return json::record<RecordingFailure>("TranscriptionFailed", json::required("source", &RecordingFailure::source),
                                          json::required("reason", &RecordingFailure::reason));
}
inline constexpr lib::Event<RecordingFailure> transcription_failed{"transcription:failed"};

} // namespace zel::live
