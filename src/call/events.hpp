#pragma once
// The events of the call watchers.
#include "call/start_watch.hpp"
#include "call/end_watch.hpp"
#include "lib/event.hpp"

#include <optional>

namespace zel::call {

// A call going on without a recording; null when the announcement is withdrawn.
inline constexpr lib::Event<std::optional<start_watch::Call>> ongoing_event{"call:ongoing"};

// The still-going question when it is asked; null when it is withdrawn, answered, expired or
// cleared.
inline constexpr lib::Event<std::optional<end_watch::Question>> question_event{"recording:question"};

} // namespace zel::call
