#pragma once
// Events of the meeting catalogue.
#include "lib/event.hpp"

#include <cstddef>

namespace zel::meetings {

// Local meetings changed (created, edited, classified, moved, removed): lists reload.
inline constexpr lib::Event<std::nullptr_t> meetings_changed{"meetings:changed"};

} // namespace zel::meetings
