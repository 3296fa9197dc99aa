#pragma once
// The PulseAudio device layer (libpulse's asynchronous API on its own threaded main loop; it
// works the same against PipeWire's PulseAudio server).
//
// - Inputs are the server's sources that are not monitors, outputs its sinks; identifier
//   texts are "pulse:<name>".
// - An input stream on a sink records the sink's monitor. The default output is the sink the
//   call plays to: the sink with uncorked playback of other programs (the default sink when
//   it has some), else the default sink; a stream on it follows the call to another sink
//   (a headset plugged in, say) and loses its device when no sink is left.
// - A stream on the default input follows the server's default microphone; a stream on a
//   chosen device stays on it and fails when the device goes away.
// - Our capture streams carry the media role "production", never "phone", so the server
//   neither re-routes nor ducks the call because of us.
// - The client connects to the server the environment names (PULSE_SERVER, PULSE_RUNTIME_PATH
//   or the user's default) and never starts a server itself; a lost connection is made again
//   at the next operation.
#include "audio/device.hpp"

#include <memory>

namespace zel::audio {

// A PulseAudio layer of its own: its connection and its loop's thread end with the last holder.
std::shared_ptr<Host> make_pulse_host();

} // namespace zel::audio
