#pragma once
// Events of a question about a meeting: any number of phases and pieces of answer text, then at
// most one of "ask:done" (the stored answer) and "ask:failed" (the agent's own error).
#include "agents/events.hpp"
#include "domain/records.hpp"
#include "lib/event.hpp"

namespace zel::ask {

inline constexpr lib::Event<agents::MeetingPhase> ask_phase{"ask:phase"};
inline constexpr lib::Event<agents::MeetingText> ask_delta{"ask:delta"};
inline constexpr lib::Event<domain::ChatMessage> ask_done{"ask:done"};
inline constexpr lib::Event<agents::MeetingFailure> ask_failed{"ask:failed"};

} // namespace zel::ask
