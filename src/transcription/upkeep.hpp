#pragma once
// The transcription session of a recording: its local row, a point to the backend at the
// start, every 30 s while it runs, and a last one (ended) when the stop signal comes.
#include "lib/app_handle.hpp"
#include "lib/channel.hpp"

#include <chrono>
#include <string>

namespace zel::transcription {

inline constexpr std::chrono::milliseconds session_point_interval{30'000};

// Opens the session and starts its upkeep task; sending on or dropping the answered sender
// ends the session. Never fails (a store failure is logged).
lib::Sender<char> spawn_session(const lib::AppHandle& app, const std::string& meeting_id);

} // namespace zel::transcription
