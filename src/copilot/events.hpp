#pragma once
// Events of the copilot: its state after every change, and each tip as it is delivered.
#include "copilot/copilot.hpp"
#include "domain/records.hpp"
#include "lib/event.hpp"

namespace zel::copilot {

inline constexpr lib::Event<Status> copilot_state_changed{"copilot:state"};
inline constexpr lib::Event<domain::Tip> copilot_tip{"copilot:tip"};

} // namespace zel::copilot
