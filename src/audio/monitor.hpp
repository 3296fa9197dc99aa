#pragma once
// The level monitor: capture channels without a consumer whose only product is the
// "audio:level" events that show the user sound is coming in before a meeting. Held by the
// shell for the whole run; its lock guards only the list of captures and is never held while
// a channel opens.
#include "audio/capture.hpp"

#include "domain/result.hpp"

#include <mutex>
#include <optional>
#include <vector>

namespace zel::audio {

class AudioMonitor {
public:
    // Stops and forgets the captures; whether the monitor was running. The recording's start
    // calls it before it opens its own channels.
    bool stop();
    bool running() const;

    // Takes the captures out: the monitor is stopped (the caller drops them).
    std::optional<std::vector<zel::audio::Capture>> take();
    // Stores a running set; answers the captures an overlapping restart had stored.
    std::optional<std::vector<zel::audio::Capture>> replace(std::vector<zel::audio::Capture> captures);

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<zel::audio::Capture>> captures_;
};

// Stops the monitor and opens it anew with `settings`: the microphone (its failure stops
// the whole start), then the system audio when it is supported (its failure only logs).
// Blocks while the channels open: run it on the pool for blocking work.
zel::Result<void, zel::audio::AudioError> restart_monitor(const lib::AppHandle& app, AudioMonitor& monitor,
                                                                    const zel::audio::AudioSettings& settings);

} // namespace zel::audio
