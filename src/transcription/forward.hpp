#pragma once
// The room event forwarder of a recording: it reads the room socket's events until they end,
// stores the room's final segments, relays what the room tells the interface and hands the
// room's other signals to whoever registered `CopilotHooks` (hooks.hpp). When the room drops
// the socket it gets back in on `reconnect_schedule` (the hints first on every new socket, the
// bridge re-pointed); when the room does not come back it stops the recording and says
// "sala_nao_voltou".
#include "lib/app_handle.hpp"
#include "stt/stt.hpp"
#include "transcription/base/bridge.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace zel::transcription {

// The waits before each attempt to get back into a room that dropped the socket.
inline constexpr std::array<std::chrono::seconds, 8> reconnect_schedule{
    std::chrono::seconds(1), std::chrono::seconds(2),  std::chrono::seconds(3),  std::chrono::seconds(5),
    std::chrono::seconds(8), std::chrono::seconds(13), std::chrono::seconds(20), std::chrono::seconds(30)};

struct ForwardSetup {
    std::string hints_text;         // the "hints" message exactly as sent at the start
    std::shared_ptr<Bridge> bridge; // the recording's bridge
    std::uint64_t number = 0;       // the recording number
    std::uint32_t rate = 0;         // the room's sample rate
};

// Copies the meeting id and starts the forwarder on the runtime (detached).
void spawn_forward(const lib::AppHandle& app, stt::EventReceiver events, std::string meeting_id,
                   std::int64_t clock_origin_ms, ForwardSetup setup);

} // namespace zel::transcription
