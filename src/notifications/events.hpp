#pragma once
// Events of native notifications.
#include "lib/event.hpp"

#include <cstddef>

namespace zel::notifications {

// Responses are waiting in the queue: pages fetch the ones that concern them.
inline constexpr lib::Event<std::nullptr_t> notification_response{"notification:response"};

} // namespace zel::notifications
