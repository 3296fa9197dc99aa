// The recording's audio path on one core: two 48 kHz stereo float sources (the microphone and
// the call) down-mixed with their gains, resampled to 16 kHz, mixed every 20 ms into one
// PCM16 frame and turned into the socket's little-endian bytes.
//
//   x_realtime       seconds of audio handled per second of CPU (target: at least 2000)
//   allocs_per_frame heap allocations (malloc and its kin) per 20 ms frame once warmed up (target: 0)
//
// The baseline does the same work the plain way: fresh vectors per device block and per
// frame, double-ended queues for the sources.
#include "audio/resample.hpp"
#include "stt/stt.hpp"
#include "transcription/base/mix.hpp"

#include "support/thread_allocations.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <vector>

namespace {
// Every heap allocation of the benchmark's thread (malloc and its kin).
std::uint64_t allocations() { return zel::test::allocations_here().value_or(0); }
} // namespace

namespace {

namespace audio = zel::audio;

constexpr std::uint32_t device_rate = 48'000;
constexpr std::uint32_t room_rate = 16'000;
constexpr int seconds_per_round = 2;

// A second of a stereo tone per source, replayed block by block.
std::vector<float> tone(double hz, float amplitude) {
    std::vector<float> s(2 * device_rate);
    for (std::size_t f = 0; f < device_rate; ++f) {
        auto v = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(f) / device_rate));
        s[2 * f] = v;
        s[2 * f + 1] = 0.5f * v;
    }
    return s;
}

struct Sources {
    std::vector<float> mic = tone(220, 0.6f);
    std::vector<float> call = tone(330, 0.9f);
};

// The path as the program runs it: every buffer kept between blocks.
class Path {
public:
    void device_block(const float* mic, const float* call, std::size_t frames) {
        audio::downmix({mic, 2 * frames}, 2, 2.2f, mono_);
        pcm_.clear();
        mic_resampler_.process(mono_, pcm_);
        mixer_.push_a(pcm_);
        audio::downmix({call, 2 * frames}, 2, 1.0f, mono_);
        pcm_.clear();
        call_resampler_.process(mono_, pcm_);
        mixer_.push_b(pcm_);
    }
    void tick() {
        if (!mixer_.has_frame()) return;
        mixer_.mix(frame_);
        bytes_.clear();
        zel::stt::append_le_bytes(frame_, bytes_);
        benchmark::DoNotOptimize(bytes_.data());
    }

private:
    using Mixer = zel::transcription::mix::Mixer;
    zel::audio::Resampler mic_resampler_{device_rate, room_rate};
    zel::audio::Resampler call_resampler_{device_rate, room_rate};
    Mixer mixer_{room_rate};
    std::vector<float> mono_;
    std::vector<std::int16_t> pcm_;
    std::vector<std::int16_t> frame_ = std::vector<std::int16_t>(room_rate / 50);
    std::vector<std::uint8_t> bytes_;
};
// The same statements written the plain way.
class PlainPath {
public:
    void device_block(const float* mic, const float* call, std::size_t frames) {
        push(mic_, resample(mic_pending_, mic_position_, downmix(mic, frames, 2.2f)));
        push(call_, resample(call_pending_, call_position_, downmix(call, frames, 1.0f)));
    }
    void tick() {
        const std::size_t frame = room_rate / 50;
        if (mic_.size() < frame && call_.size() < frame) return;
        std::vector<std::int16_t> out(frame);
        for (std::size_t i = 0; i < frame; ++i) {
            int a = 0, b = 0;
            if (!mic_.empty()) a = mic_.front(), mic_.pop_front();
            if (!call_.empty()) b = call_.front(), call_.pop_front();
            out[i] = static_cast<std::int16_t>(std::clamp(a + b, -32768, 32767));
        }
        auto bytes = zel::stt::to_le_bytes(out);
        benchmark::DoNotOptimize(bytes.data());
    }

private:
    static std::vector<float> downmix(const float* in, std::size_t frames, float gain) {
        std::vector<float> mono;
        for (std::size_t f = 0; f < frames; ++f) mono.push_back((in[2 * f] + in[2 * f + 1]) / 2 * gain);
        return mono;
    }
    static std::vector<std::int16_t> resample(std::vector<float>& pending, double& position, const std::vector<float>& mono) {
        pending.insert(pending.end(), mono.begin(), mono.end());
        std::vector<std::int16_t> out;
        const double step = static_cast<double>(device_rate) / room_rate;
        auto i = static_cast<std::size_t>(std::floor(position));
        while (i + 1 < pending.size()) {
            auto frac = static_cast<float>(position - static_cast<double>(i));
            float s = pending[i] + (pending[i + 1] - pending[i]) * frac;
            s = std::clamp(std::clamp(s, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f);
            out.push_back(static_cast<std::int16_t>(s));
            position += step;
            i = static_cast<std::size_t>(std::floor(position));
        }
        auto consumed = std::min(i, pending.size());
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
        position -= static_cast<double>(consumed);
        return out;
    }
    static void push(std::deque<std::int16_t>& buffer, const std::vector<std::int16_t>& samples) {
        buffer.insert(buffer.end(), samples.begin(), samples.end());
        const std::size_t limit = room_rate * 240 / 1000;
        while (buffer.size() > limit) buffer.pop_front();
    }

    std::vector<float> mic_pending_, call_pending_;
    double mic_position_ = 0, call_position_ = 0;
    std::deque<std::int16_t> mic_, call_;
};

// One round: `seconds_per_round` of audio in device blocks of `frames`, a tick every 20 ms.
template <class P>
void round(P& path, const Sources& src, std::size_t frames) {
    const std::size_t per_tick = device_rate / 50;
    std::size_t since_tick = 0;
    for (int s = 0; s < seconds_per_round; ++s) {
        for (std::size_t at = 0; at + frames <= device_rate; at += frames) {
            path.device_block(src.mic.data() + 2 * at, src.call.data() + 2 * at, frames);
            since_tick += frames;
            while (since_tick >= per_tick) {
                path.tick();
                since_tick -= per_tick;
            }
        }
    }
}

template <class P>
void run(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    Sources src;
    P path;
    round(path, src, frames); // warm up: buffers reach their sizes
    auto before = allocations();
    std::uint64_t rounds = 0;
    for (auto _ : state) {
        round(path, src, frames);
        ++rounds;
    }
    auto allocs = allocations() - before;
    const double frames_done = static_cast<double>(rounds) * seconds_per_round * 50;
    state.counters["x_realtime"] = benchmark::Counter(seconds_per_round, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_frame"] = frames_done > 0 ? static_cast<double>(allocs) / frames_done : 0;
}

void BM_MixAndResample(benchmark::State& state) { run<Path>(state); }
void BM_MixAndResamplePlain(benchmark::State& state) { run<PlainPath>(state); }

// Device blocks of 2.7 ms, 10 ms and 21 ms.
BENCHMARK(BM_MixAndResample)->Arg(128)->Arg(480)->Arg(1024);
BENCHMARK(BM_MixAndResamplePlain)->Arg(128)->Arg(480)->Arg(1024);

} // namespace
