#pragma once
// The dictation's event: its turns as they come, then how it ended.
#include "ditado/ditado.hpp"
#include "lib/event.hpp"

namespace zel::ditado {

inline constexpr lib::Event<DictationEvent> dictation_event{"chat:dictation"};

} // namespace zel::ditado
