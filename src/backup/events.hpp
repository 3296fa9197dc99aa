#pragma once
// Events a restore sends: the notebook's and the chat's data were replaced. The notebook's
// own event is declared once, by the notebook (anotacoes/events.hpp).
#include "lib/event.hpp"

#include <cstddef>

namespace zel::backup {

// (Declared here until the chat feature sends it itself.)
inline constexpr lib::Event<std::nullptr_t> chats_changed{"chats:changed"};

} // namespace zel::backup
