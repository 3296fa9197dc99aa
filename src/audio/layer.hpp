#pragma once
// The application's sound layer and what the audio module keeps about it: whether system
// audio was seen supported (asked once per layer), and the capture channels running.
#include "audio/device.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace zel::audio {

class Layer {
public:
    // The layer in use; the PulseAudio layer unless another was installed.
    std::shared_ptr<Host> host();
    void replace(std::shared_ptr<Host> replacement);

    bool system_audio_seen() const;
    // `asked` answered that system audio can be captured (kept while it stays the layer).
    void saw_system_audio(const std::shared_ptr<Host>& asked);

    std::atomic<int> channels{0};

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Host> host_;
    bool system_audio_seen_ = false;
};

} // namespace zel::audio
