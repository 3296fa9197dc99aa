/*
 * Finds or creates the application's shared Watcher, reads the recording state through a
 * replaceable callback, and hooks sync into the window shell.
 */
#include "overlay/watcher.hpp"

#include "overlay/overlay.hpp"
#include "shell/window_events.hpp"

namespace zel::overlay {

void Watcher::set_recording_source(std::function<bool()> source) {
    std::lock_guard lock(source_mutex_);
    source_ = std::move(source);
}

bool Watcher::recording() const {
    // The callback runs on a copy, after the mutex is released; a source that itself called
    // set_recording_source would otherwise lock the same mutex twice.
    std::function<bool()> source;
    {
        std::lock_guard lock(source_mutex_);
        source = source_;
    }
    return source && source();
}

Watcher& watcher(const lib::AppHandle& app) {
    if (auto found = app.try_state<Watcher>()) return *found;
    return *app.states().emplace<Watcher>();
}

Watcher& register_watcher(const lib::AppHandle& app) {
    auto& w = watcher(app);
    shell::update_hooks([app](shell::AppHooks& hooks) { hooks.overlay_sync = [app] { sync(app); }; });
    return w;
}

bool enabled_by_setting(const std::optional<std::string>& stored) { return !stored || *stored != "0"; }

} // namespace zel::overlay
