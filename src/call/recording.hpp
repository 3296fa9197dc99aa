#pragma once
// What the call watchers ask of the live recording.
#include "lib/app_handle.hpp"

namespace zel::call {

// Whether a recording runs now.
bool recording_running(const lib::AppHandle& app);

// Stops the running recording (nothing when none runs).
void stop_recording(const lib::AppHandle& app);

} // namespace zel::call
