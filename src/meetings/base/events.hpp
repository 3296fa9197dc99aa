#pragma once
// Events of the meeting catalogue.
#include "lib/event.hpp"

#include <cstddef>
#include <string>

namespace zel::meetings {

// Local meetings changed (created, edited, classified, moved, removed): lists reload.
inline constexpr lib::Event<std::nullptr_t> meetings_changed{"meetings:changed"};

// Which voice of a meeting is whose changed (the user's match, an account the room named, a
// match made elsewhere in the room): pages showing speaker names read that meeting's voices
// again. The payload is the meeting id.
inline constexpr lib::Event<std::string> meeting_voices{"meeting:voices"};

} // namespace zel::meetings
