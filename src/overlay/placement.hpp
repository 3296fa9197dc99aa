#pragma once
// Where the floating windows go, and when the mascot and the tips column show: pure functions.
//
// Placement is reckoned in physical pixels, as a screen reports itself at its scale factor:
// a logical length L on a screen of scale s is L × s, truncated toward zero and saturated to
// 32 bits (NaN gives 0). The window shell takes positions in logical pixels, so a result
// goes back through `logical`.
#include "lib/windows.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace zel::overlay {

std::int32_t physical(double logical, double scale);

struct PhysicalPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPoint&) const = default;
};

struct PhysicalRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PhysicalRect&) const = default;
};

// A screen as the floating windows use it: its work area (without panels and docks) in
// physical pixels, and its scale factor.
struct WorkArea {
    PhysicalRect area;
    double scale = 1;
};

WorkArea physical_work_area(const lib::Screen& screen);

// The screen that holds the centre of a window's rectangle (logical pixels), if any.
std::optional<lib::Screen> screen_of(const std::vector<lib::Screen>& screens, lib::Point position, lib::Extent size);

// A physical point as the window shell takes it (logical pixels).
lib::Point logical(PhysicalPoint p, double scale);

// The mascot's place when its window is made: its bottom-right corner 72 logical pixels from
// the right and bottom edges of the work area.
PhysicalPoint mascot_corner(const WorkArea& area);

// The invitation, `height` logical pixels high: 24 logical pixels from the right and bottom
// edges; directly on top of the mascot when the two would overlap.
PhysicalPoint invitation_corner(const WorkArea& area, double height, std::optional<PhysicalRect> mascot);

// The tips column: 24 logical pixels from the right edge and the top of the work area.
PhysicalPoint tips_corner(const WorkArea& area);

// What the main window's state says about the floating windows.
struct MainWindowState {
    bool recording = false;
    bool minimized = false;
    bool hidden = false;
    bool unfocused = false;
};

// The mascot shows while the main window is out of view and a recording runs or the mascot is
// turned on; a recording shows it even when it is turned off.
bool shows_mascot(const MainWindowState& state, bool enabled);

// The tips column is wanted while a recording runs and the main window is out of view.
bool wants_tips(const MainWindowState& state);

} // namespace zel::overlay
