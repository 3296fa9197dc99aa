#pragma once
// Events of the live recording.
#include "lib/event.hpp"
#include "transcription/recording.hpp"

namespace zel::transcription {

// The recording started, stopped or was replaced: its new state for every window.
inline constexpr lib::Event<LiveState> transcription_state{"transcription:state"};

// The recording's socket is back in its room (the meeting id), right after "transcription:resumed".
inline constexpr lib::Event<std::string> transcription_reconnected{"transcription:reconnected"};

// The room changed the meeting's recap (the meeting id): pages showing it read it again.
inline constexpr lib::Event<std::string> live_recap{"live:recap"};

} // namespace zel::transcription
