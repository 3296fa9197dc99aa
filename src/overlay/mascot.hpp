#pragma once
// The mascot step of the floating windows' sync.
#include "lib/app_handle.hpp"
#include "overlay/placement.hpp"

namespace zel::overlay::mascot {

// Shows, hides or makes the mascot for the main window's state, and tells the mascot's page
// when the recording state changed.
void update(const lib::AppHandle& app, const MainWindowState& state);

} // namespace zel::overlay::mascot
