#pragma once
// Events of a meeting's stored transcript.
#include "domain/json/describe.hpp"
#include "domain/records.hpp"
#include "lib/event.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zel::transcription {

struct Cleared {
    std::string meeting_id;
};
constexpr auto describe(json::Tag<Cleared>) {
    return json::record<Cleared>("TranscriptionCleared", json::required("meetingId", &Cleared::meeting_id));
}

// A meeting's transcript was erased with what was derived from it (enhanced notes, voices,
// tips, questions): pages showing that meeting clear their views.
inline constexpr lib::Event<Cleared> transcription_cleared{"transcription:cleared"};

// The payload of "transcription:segment".
struct LiveSegment {
    std::optional<std::int64_t> id;
    std::optional<std::string> speaker_label;
    std::optional<std::string> speaker; // left out when there is none
    std::string meeting_id;
    std::string turn;
    domain::SpeakerSource source = domain::SpeakerSource::Them;
    std::int64_t at_ms = 0;
    std::string text;
    bool is_final = true;
};
constexpr auto describe(json::Tag<LiveSegment>) {
    using S = LiveSegment;
    return json::record<S>("LiveSegment", json::optional("id", &S::id),
                           json::optional("speakerLabel", &S::speaker_label),
                           json::optional("speaker", &S::speaker).omitted_when_empty(),
                           json::required("meetingId", &S::meeting_id), json::required("turn", &S::turn),
                           json::required("source", &S::source), json::required("atMs", &S::at_ms),
                           json::required("text", &S::text), json::required("isFinal", &S::is_final));
}

// A final segment stored (listed in the command table with the recording).
inline constexpr lib::Event<LiveSegment> transcription_segment{"transcription:segment"};

} // namespace zel::transcription
