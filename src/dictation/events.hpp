#pragma once
// The dictation's event: its turns as they come, then how it ended.
#include "dictation/dictation.hpp"
#include "lib/event.hpp"

namespace zel::dictation {

inline constexpr lib::Event<DictationEvent> dictation_event{"chat:dictation"};

} // namespace zel::dictation
