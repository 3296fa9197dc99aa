#pragma once
// Capture channels: one audio source read on a thread of its own, the microphone ("mic") or
// the sound the call applications play ("system", captured in loopback from the output they
// play to). Every channel reports its level ("audio:level", every 80 ms); a channel with a
// consumer (`Sink`) also hands it 16-bit mono blocks at the consumer's rate through the
// consumer's queue. A channel whose device errs and stops delivering is re-opened, and given
// up ("audio:channel-down") after repeated failures.
//
//   auto inputs = transcription::mix::spawn(app, rate, output);
//   // (or a consumer's own lib::channel<audio::Block>(64, lib::Wakes::real_time): the data
//   // callback sends from the sound layer's thread)
//   auto mic = audio::Capture::open(app, settings, /*system=*/false, audio::Sink{inputs->mic, rate, 2.2f});
//   // … the consumer reads its receiver; dropping `mic` stops the channel within one tick.
//
// `Capture::open` blocks until the channel's first open attempt is over: call it from the
// runtime's pool for blocking work (lib::run_blocking), not from its async workers.
#include "audio/error.hpp"
#include "audio/feed.hpp"
#include "audio/types.hpp"
#include "domain/result.hpp"
#include "lib/app_handle.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace zel::audio {

class Host;
struct Device;
enum class Direction : std::uint8_t;

class Capture {
public:
    // Opens "mic" (`system` false) or "system" (`system` true) with the chosen devices.
    static zel::Result<Capture, AudioError> open(const lib::AppHandle& app, const AudioSettings& settings,
                                                           bool system, std::optional<Sink> sink);

    Capture(Capture&&) noexcept = default;
    Capture& operator=(Capture&& other) noexcept;
    ~Capture(); // stops the channel (within one 80 ms tick); returns at once

    // Stops the channel now (as dropping the handle does).
    void close() noexcept;

private:
    explicit Capture(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
    std::shared_ptr<std::atomic<bool>> stop_; // the channel's stop flag, read once per tick
};

// Whether the call applications' audio can be captured here: the system allows it and the
// sound server has a monitor of an output. A yes is kept for the rest of the run; a no is
// asked again next time (the sound server may come up after the program).
bool system_audio_supported(const lib::AppHandle& app);

// The device for a direction: the default when nothing is chosen; the chosen identifier text
// when the layer has that device; else the default with a warning. Absent when that fails too.
std::optional<Device> choose_device(Host& host, Direction direction, const std::optional<std::string>& chosen);

// Channel threads of the application still running (tests wait on it). A channel also ends
// when the application's root cancellation is requested.
int running_channels(const lib::AppHandle& app);

// The text of "audio:channel-down".
inline constexpr const char* channel_down_error = "o aparelho parou de entregar e não reabriu";

} // namespace zel::audio
