#pragma once
// Events a restore sends: the notebook's and the chat's data were replaced.
#include "lib/event.hpp"

#include <cstddef>

namespace zel::backup {

// (Declared here until the notebook and chat features send them themselves.)
inline constexpr lib::Event<std::nullptr_t> notebook_changed{"notebook:changed"};
inline constexpr lib::Event<std::nullptr_t> chats_changed{"chats:changed"};

} // namespace zel::backup
