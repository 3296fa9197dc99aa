#pragma once
// The board folders' one event: the tree changed. Every window reloads its boards tree; the
// backup restore sends it too.
#include "lib/event.hpp"

#include <cstddef>

namespace zel::local_boards {

inline constexpr lib::Event<std::nullptr_t> board_folders_changed{"boards:folders-changed"};

} // namespace zel::local_boards
