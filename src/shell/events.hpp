#pragma once
// Events of the window shell.
#include "domain/json/describe.hpp"
#include "lib/event.hpp"

#include <cstdint>

namespace zel::shell {

// A document-viewer window was closed by the user: its number, to the main window.
inline constexpr lib::Event<std::uint64_t> viewer_closed{"visualizador:fechou"};

// A window's new outer position (logical pixels), to that window only: the mascot's page
// follows its window while the user drags it.
struct WindowPosition {
    double x = 0;
    double y = 0;
};
constexpr auto describe(json::Tag<WindowPosition>) {
    return json::record<WindowPosition>("WindowPosition", json::required("x", &WindowPosition::x),
                                        json::required("y", &WindowPosition::y));
}
inline constexpr lib::Event<WindowPosition> window_moved{"window:moved"};

} // namespace zel::shell
