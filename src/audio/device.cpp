/*
 * Holds the application's one sound layer, created on first use, and remembers whether system
 * audio was found on it. The mutex guards both, because they must change together.
 */
#include "audio/device.hpp"

#include "audio/layer.hpp"
#include "audio/pulse.hpp"

namespace zel::audio {

std::shared_ptr<Host> Layer::host() {
    std::lock_guard lock(mutex_);
    if (!host_) host_ = make_pulse_host();
    return host_;
}

void Layer::replace(std::shared_ptr<Host> replacement) {
    std::lock_guard lock(mutex_);
    host_ = std::move(replacement);
    // The earlier yes belonged to the replaced layer.
    system_audio_seen_ = false;
}

bool Layer::system_audio_seen() const {
    std::lock_guard lock(mutex_);
    return system_audio_seen_;
}

void Layer::saw_system_audio(const std::shared_ptr<Host>& asked) {
    std::lock_guard lock(mutex_);
    // A layer may be replaced while it is being asked; its late yes must not count for the new
    // one.
    if (asked == host_) system_audio_seen_ = true;
}

std::shared_ptr<Host> host(const lib::AppHandle& app) { return app.states().ensure<Layer>()->host(); }

void set_host(const lib::AppHandle& app, std::shared_ptr<Host> replacement) {
    app.states().ensure<Layer>()->replace(std::move(replacement));
}

std::optional<DeviceId> parse_device_id(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    // "pulse:a:b" gives "pulse" and "a:b"; both views point into the caller's text.
    return DeviceId{text.substr(0, colon), text.substr(colon + 1)};
}

} // namespace zel::audio
