#pragma once
// The events of the call watchers.
#include "call/comeco.hpp"
#include "call/fim.hpp"
#include "lib/event.hpp"

#include <optional>

namespace zel::call {

// A call going on without a recording; null when the announcement is withdrawn.
inline constexpr lib::Event<std::optional<comeco::Call>> ongoing_event{"call:ongoing"};

// The still-going question when it is asked; null when it is withdrawn, answered, expired or
// cleared.
inline constexpr lib::Event<std::optional<fim::Pergunta>> question_event{"recording:question"};

} // namespace zel::call
