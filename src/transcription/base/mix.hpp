#pragma once
// The audio mixer of a recording: two sources (the microphone and the call's audio, each
// already 16-bit mono at the room's rate) become one stream. Every 20 ms it emits one block
// of exactly 20 ms (rate ÷ 50 samples): the two sources added sample by sample with 16-bit
// saturation, a source without samples counting as silence. Each source buffers at most
// 240 ms; a source that runs ahead loses its oldest samples. Losses are counted, and logged
// when the mixer ends (it writes no log while it ticks): samples pushed out of a full buffer,
// ticks that came too late (one frame fewer each).
//
//   auto inputs = transcription::mix::spawn(app, conn.sample_rate, bridge_inputs.audio);
//   if (!inputs) …                                 // a rate no frame can be cut from
//   audio::Sink mic{inputs->mic, rate, 2.2f};  audio::Sink system{inputs->system, rate, 1.0f};
//
// A tick more than 5 ms late moves the next one a period after it (no burst of catch-up
// ticks); the delay is made up one extra frame per tick while whole frames wait, so a busy
// machine delays the audio but does not lose it.
//
// The mixer is a task on the runtime's audio lane (`Runtime::audio_executor`), ticking on the
// one clock: the lane's thread, which its timer wakes, also runs the bridge's audio pump and the
// room socket, so each frame reaches the socket within that one wake-up (its send to the output
// wakes the receiver on the same thread, after the tick), and nothing the workers wait for (the
// store, a request) holds a tick back. Its frames come from a pool made when it starts, go out
// without waiting while the output has room, and its waits reuse one timer, so a tick
// allocates nothing. When both inputs have ended (every sender gone) it emits the full frames
// left and ends, closing its output; a closed output ends it at once.
#include "domain/result.hpp"
#include "audio/block.hpp"
#include "lib/app_handle.hpp"

#include <boost/system/result.hpp>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zel::transcription::mix {

inline constexpr std::chrono::milliseconds tick{20};
inline constexpr std::size_t input_capacity = 64;

// At most `capacity` samples, oldest first.
class SampleBuffer {
public:
    explicit SampleBuffer(std::size_t capacity) : ring_(capacity == 0 ? 1 : capacity) {}
    // Appends; the oldest samples go when more than the capacity would be held.
    void push(std::span<const std::int16_t> samples);
    // Takes up to `out.size()` samples into the front of `out`; answers how many.
    std::size_t take(std::span<std::int16_t> out);
    std::size_t size() const { return size_; }
    // Samples pushed out by newer ones since the buffer was made.
    std::uint64_t lost() const { return lost_; }
    std::size_t capacity() const { return ring_.size(); }

private:
    std::vector<std::int16_t> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::uint64_t lost_ = 0;
};

// The mixing itself, without queues or time.
class Mixer {
public:
    explicit Mixer(std::uint32_t rate);
    std::size_t frame_size() const { return frame_; }
    std::size_t limit() const { return a_.capacity(); }

    void push_a(std::span<const std::int16_t> samples) { a_.push(samples); }
    void push_b(std::span<const std::int16_t> samples) { b_.push(samples); }
    std::size_t buffered_a() const { return a_.size(); }
    std::size_t buffered_b() const { return b_.size(); }
    std::uint64_t lost_a() const { return a_.lost(); }
    std::uint64_t lost_b() const { return b_.lost(); }

    // Either source holds a whole frame.
    bool has_frame() const { return a_.size() >= frame_ || b_.size() >= frame_; }
    // Writes one frame (`frame_size()` samples) into `out`, taking the samples used.
    void mix(std::span<std::int16_t> out);

private:
    std::size_t frame_;
    SampleBuffer a_;
    SampleBuffer b_;
    std::vector<std::int16_t> scratch_;
};

// A rate no mixer runs at: below 50 Hz a frame would hold no sample.
struct MixError {
    std::uint32_t rate = 0;
    std::string text() const { return "taxa de áudio que o mixer não aceita: " + std::to_string(rate); }
};

struct Inputs {
    audio::BlockSender mic;    // input A
    audio::BlockSender system; // input B
};

// Creates the two input queues (64 blocks each) and starts the mixer; returns at once.
zel::Result<Inputs, MixError> spawn(const lib::AppHandle& app, std::uint32_t rate, audio::BlockSender output);

} // namespace zel::transcription::mix
