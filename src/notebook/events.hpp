#pragma once
// The notebook's one event: its tree changed. Every window reloads its notebook tree; the
// backup restore and the plug-ins' note writes send it too.
#include "lib/event.hpp"

#include <cstddef>

namespace zel::notebook {

inline constexpr lib::Event<std::nullptr_t> notebook_changed{"notebook:changed"};

} // namespace zel::notebook
