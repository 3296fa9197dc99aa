#pragma once
// The mascot step of the floating windows' sync.
#include "lib/app_handle.hpp"
#include "overlay/placement.hpp"

namespace zel::overlay::boneco {

// Shows, hides or makes the mascot for the main window's state, and tells the mascot's page
// when the recording state changed.
void atualizar(const lib::AppHandle& app, const Vista& vista);

} // namespace zel::overlay::boneco
