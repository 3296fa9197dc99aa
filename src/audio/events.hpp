#pragma once
// The events of the capture channels.
#include "audio/types.hpp"
#include "lib/event.hpp"

namespace zel::audio {

// Every 80 ms while a channel runs, also when nothing was delivered.
inline constexpr lib::Event<Level> level_event{"audio:level"};
// Once, when a channel gives up.
inline constexpr lib::Event<ChannelDown> channel_down_event{"audio:channel-down"};

} // namespace zel::audio
