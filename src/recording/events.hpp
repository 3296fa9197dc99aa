#pragma once
// Events of the live recording.
#include "lib/event.hpp"
#include "recording/recording.hpp"

namespace zel::transcription {

// The recording started, stopped or was replaced: its new state for every window.
inline constexpr lib::Event<LiveState> transcription_state{"transcription:state"};

} // namespace zel::transcription
