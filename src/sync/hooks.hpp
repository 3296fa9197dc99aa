#pragma once
// What sync needs of the features that keep a meeting open on this machine: the running
// recording and the followed shared note. The composition root registers the hooks once
// those features are up; without them nothing is being recorded and no note is followed.
//
//   app.manage(std::make_shared<sync::Hooks>(sync::Hooks{
//       .gravando = [app] { return app.state<transcription::Live>().meeting_id(); },
//       .stop_recording = [](const lib::AppHandle& a) { transcription::stop(a); },
//       .drop_note = [app](const std::string& id) { return app.state<shared_note::FollowState>().drop_meeting(id); }}));
#include "lib/app_handle.hpp"

#include <functional>
#include <optional>
#include <string>

namespace zel::sync {

struct Hooks {
    // The meeting this machine is recording, or none.
    std::function<std::optional<std::string>()> recording;
    // Ends the running recording.
    std::function<void(const lib::AppHandle&)> stop_recording;
    // Ends the shared-note watch when it follows that meeting; whether it did.
    std::function<bool(const std::string& meeting_id)> drop_note;
};

// The meeting being recorded here, through the registered hook.
std::optional<std::string> recording_now(const lib::AppHandle& app);

} // namespace zel::sync
