#pragma once
// The room event forwarder of a recording: it reads the room socket's events until they end
// or the recording is no longer the one running, stores the room's final segments and relays
// what the room tells the interface.
#include "lib/app_handle.hpp"
#include "stt/stt.hpp"
#include "transcription/ponte.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace zel::transcription {

struct ForwardSetup {
    std::string hints_text;       // the "hints" message exactly as sent at the start
    std::shared_ptr<Ponte> ponte; // the recording's bridge
    std::uint64_t numero = 0;     // the recording number
    std::uint32_t rate = 0;       // the room's sample rate
};

// Copies the meeting id and starts the forwarder on the runtime (detached).
void spawn_forward(const lib::AppHandle& app, stt::EventReceiver events, std::string meeting_id,
                   std::int64_t clock_origin_ms, ForwardSetup setup);

} // namespace zel::transcription
