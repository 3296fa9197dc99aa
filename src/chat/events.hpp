#pragma once
// The chats' tree event: every window reloads its chat tree. The chat commands, the reply and
// the backup restore send it through `chat::avisar`.
#include "lib/event.hpp"

#include <cstddef>

namespace zel::chat {

inline constexpr lib::Event<std::nullptr_t> chats_changed{"chats:changed"};

} // namespace zel::chat
