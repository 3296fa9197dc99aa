/*
 * Keeps the running captures in one optional that is swapped under a short lock, and reopens them
 * on request. Both take and replace hand the old captures to the caller, so they are destroyed
 * after the lock is released. An empty optional means stopped.
 */
#include "audio/monitor.hpp"

#include "lib/log.hpp"

namespace zel::audio {

using zel::audio::Capture;

bool AudioMonitor::stop() { return take().has_value(); }

bool AudioMonitor::running() const {
    std::lock_guard lock(mutex_);
    return captures_.has_value();
}

std::optional<std::vector<Capture>> AudioMonitor::take() {
    std::lock_guard lock(mutex_);
    auto captures = std::move(captures_);
    // A moved-from optional still has a value, so without the reset running would keep answering
    // true.
    captures_.reset();
    return captures;
}

std::optional<std::vector<Capture>> AudioMonitor::replace(std::vector<Capture> captures) {
    std::lock_guard lock(mutex_);
    auto previous = std::move(captures_);
    captures_ = std::move(captures);
    return previous;
}

zel::Result<void, zel::audio::AudioError> restart_monitor(const lib::AppHandle& app, AudioMonitor& monitor,
                                                                    const zel::audio::AudioSettings& settings) {
    // 1. Stop what runs (the captures drop here, outside the lock).
    monitor.take();
    // 2. The microphone.
    std::vector<Capture> captures;
    auto mic = Capture::open(app, settings, false, std::nullopt);
    if (!mic) {
        log::warn("audio", "medidor de áudio não subiu", {{"error", mic.error().text()}});
        // The old captures are already gone here, so a microphone failure leaves the monitor
        // stopped.
        return mic.error();
    }
    captures.push_back(std::move(*mic));
    // 3. The system audio, when it can be captured here.
    if (zel::audio::system_audio_supported(app)) {
        auto system = Capture::open(app, settings, true, std::nullopt);
        if (system) captures.push_back(std::move(*system));
        else log::warn("audio", "medidor do áudio do sistema não subiu", {{"error", system.error().text()}});
    }
    // 4. Keep them; an overlapping restart's captures stop.
    monitor.replace(std::move(captures));
    return {};
}

} // namespace zel::audio
