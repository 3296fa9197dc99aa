#pragma once
// Events of note enhancement, in the order a run sends them: phases and pieces of text while
// the answer arrives, then "enhance:done" with the whole stored text, or "enhance:failed" when
// the AI itself reported an error.
#include "agents/events.hpp"
#include "lib/event.hpp"

namespace zel::enhance {

inline constexpr lib::Event<agents::MeetingPhase> enhance_phase{"enhance:phase"};
inline constexpr lib::Event<agents::MeetingText> enhance_delta{"enhance:delta"};
inline constexpr lib::Event<agents::MeetingText> enhance_done{"enhance:done"};
inline constexpr lib::Event<agents::MeetingFailure> enhance_failed{"enhance:failed"};

} // namespace zel::enhance
