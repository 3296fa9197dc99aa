#pragma once
// Events of the window shell.
#include "lib/event.hpp"

#include <cstdint>

namespace zel::shell {

// A document-viewer window was closed by the user: its number, to the main window.
inline constexpr lib::Event<std::uint64_t> viewer_closed{"visualizador:fechou"};

} // namespace zel::shell
