#pragma once
// The floating windows' shared flags: the mascot ("buddy"), the invitation ("invite") and the
// column of copilot tips ("copilot-toasts") accompany the main window while it is out of view.
#include "lib/app_handle.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace zel::overlay {

class Watcher {
public:
    // Each flag is read and replaced as one atomic swap; all false at start.
    std::atomic<bool> following{false};        // the follow task is running
    std::atomic<bool> mascot_enabled{false};   // the mascot is turned on ("buddy.enabled")
    std::atomic<bool> mascot_shown{false};     // the mascot step's last decision: shown
    std::atomic<bool> mascot_recording{false}; // the recording state last sent to the mascot

    // Whether a recording runs, as the recording's owner tells it: it hands over its reader
    // once at start-up. Without one nothing is recording.
    void set_recording_source(std::function<bool()> source);
    bool recording() const;

private:
    mutable std::mutex source_mutex_;
    std::function<bool()> source_;
};

// The application's watcher (registered by the setup step; made here on first use otherwise).
Watcher& watcher(const lib::AppHandle& app);

// Registers the watcher and hands the window shell the floating windows' sync.
Watcher& register_watcher(const lib::AppHandle& app);

// Whether the mascot starts turned on from the stored "buddy.enabled" (none: missing or
// unreadable): on unless the value is exactly "0".
bool enabled_by_setting(const std::optional<std::string>& stored);

} // namespace zel::overlay
