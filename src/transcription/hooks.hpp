#pragma once
// What a recording tells the copilot, which sits above it, through hooks it registers
// (the call-end watch and the speaker matching sit below and are called directly).
//
//   app.manage(std::make_shared<transcription::CopilotHooks>(transcription::CopilotHooks{
//       .heard_line = [](const lib::AppHandle& app, const std::string& meeting_id, …) { … }}));
//
// The recording calls each hook that is set, on the runtime: a hook returns at once (it starts
// its own task for anything that waits). A hook left empty, or no registration at all, means
// nobody listens.
//
// The hooks: `copilot_started`, `copilot_stopped` and `heard_line` (every new line of the room's
// transcript, not the lines the room replays). The application registers the copilot's.
#include "lib/app_handle.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zel::transcription {

struct CopilotHooks {
    // A recording of that meeting started / the recording stopped (also when nothing recorded).
    std::function<void(const lib::AppHandle&, const std::string& meeting_id)> copilot_started;
    std::function<void(const lib::AppHandle&)> copilot_stopped;
    // A new transcript line: the voice `label` ("A"; empty when the room gave none) said `text`
    // at `at_ms` into the meeting.
    std::function<void(const lib::AppHandle&, const std::string& meeting_id, const std::string& label,
                       std::int64_t at_ms, const std::string& text)>
        heard_line;
};

} // namespace zel::transcription
