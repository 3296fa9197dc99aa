#pragma once
// The machine's input and output devices as the audio card lists them.
#include "audio/types.hpp"
#include "lib/app_handle.hpp"

namespace zel::audio {

// Inputs and outputs in the layer's order (a device of both directions is in both lists),
// each flagged when it is its direction's system default. A failed enumeration gives empty
// lists. Asks the sound server: run it on the pool for blocking work.
Devices list_devices(const lib::AppHandle& app);

} // namespace zel::audio
