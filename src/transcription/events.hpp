#pragma once
// Events of a meeting's stored transcript.
#include "domain/json/describe.hpp"
#include "lib/event.hpp"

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

} // namespace zel::transcription
