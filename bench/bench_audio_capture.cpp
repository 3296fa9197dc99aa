// One capture block (20 ms of the device's audio) on the capture side, counting every heap
// allocation of the thread (malloc and its kin) per block once warmed up:
//
//   BM_ConvertBlock   conversion, peak, down-mix, gain and resampling to the consumer's rate
//                     (audio::Converter): allocs_per_block 0
//   BM_CaptureBlock   the whole data callback (audio::Feed): the above, the level, and the
//                     offer to the consumer's queue (taken at once): allocs_per_block 0, the
//                     block handed over comes from the feed's pool
//
// Beside each, the same statements written the plain way: fresh buffers for every block.
#include "audio/convert.hpp"
#include "audio/device.hpp"
#include "audio/feed.hpp"
#include "audio/resample.hpp"

#include "support/thread_allocations.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>

namespace {
// Every heap allocation of the benchmark's thread (malloc and its kin).
std::uint64_t allocations() { return zel::test::allocations_here().value_or(0); }
} // namespace

namespace {

using namespace zel::audio;

struct Shape {
    std::uint32_t rate;
    std::uint16_t channels;
    SampleFormat format;
    std::uint32_t target;
    float gain;
};

// The formats of the arguments: a 48 kHz stereo float device, a 44.1 kHz stereo 16-bit one,
// a 48 kHz 6-channel one, and a 16 kHz mono microphone (gain only).
const Shape shapes[] = {
    {48'000, 2, SampleFormat::F32, 16'000, 1.0f},
    {44'100, 2, SampleFormat::I16, 16'000, 1.0f},
    {48'000, 6, SampleFormat::F32, 16'000, 1.0f},
    {16'000, 1, SampleFormat::I16, 16'000, 2.2f},
};

struct Device20ms {
    std::vector<float> f32;
    std::vector<std::int16_t> i16;
    const void* data() const { return f32.empty() ? static_cast<const void*>(i16.data()) : f32.data(); }
    std::size_t size() const { return f32.empty() ? i16.size() : f32.size(); }
};

Device20ms make_block(const Shape& s) {
    const std::size_t samples = s.rate / 50 * s.channels; // 20 ms
    Device20ms b;
    for (std::size_t i = 0; i < samples; ++i) {
        const float v = 0.3f * std::sin(static_cast<float>(i) * 0.01f);
        if (s.format == SampleFormat::F32) b.f32.push_back(v);
        else b.i16.push_back(static_cast<std::int16_t>(v * 32767.0f));
    }
    return b;
}

void label(benchmark::State& state, const Shape& s) {
    state.SetLabel(std::to_string(s.rate) + "Hz x" + std::to_string(s.channels) +
                   (s.format == SampleFormat::F32 ? " f32" : " i16") + " -> " + std::to_string(s.target) + "Hz");
}

template <class Once>
void measure(benchmark::State& state, const Shape& s, Once once) {
    for (int i = 0; i < 4; ++i) once(); // buffers reach their size
    const auto before = allocations();
    for (auto _ : state) once();
    state.counters["allocs_per_block"] =
        static_cast<double>(allocations() - before) / static_cast<double>(state.iterations());
    label(state, s);
}

void BM_ConvertBlock(benchmark::State& state) {
    const auto& s = shapes[state.range(0)];
    Converter converter(s.channels, s.rate, s.target, s.gain);
    const auto block = make_block(s);
    measure(state, s, [&] {
        float peak = s.format == SampleFormat::F32 ? converter.convert(std::span<const float>(block.f32))
                                                   : converter.convert(std::span<const std::int16_t>(block.i16));
        benchmark::DoNotOptimize(peak);
        benchmark::DoNotOptimize(converter.out().data());
    });
}
BENCHMARK(BM_ConvertBlock)->DenseRange(0, 3);

void BM_CaptureBlock(benchmark::State& state) {
    const auto& s = shapes[state.range(0)];
    auto [tx, rx] = zel::lib::channel<zel::audio::Block>(64);
    auto counters = std::make_shared<ChannelCounters>();
    Feed feed(counters, StreamFormat{s.rate, s.channels, s.format, ""}, Sink{tx, s.target, s.gain});
    const auto block = make_block(s);
    measure(state, s, [&] {
        feed.on_block(block.data(), block.size());
        while (auto got = rx.try_receive()) benchmark::DoNotOptimize(got->data());
    });
}
BENCHMARK(BM_CaptureBlock)->DenseRange(0, 3);

// The same work the plain way: fresh buffers each time; with `hand_over`, into the same queue.
void plain(benchmark::State& state, bool hand_over) {
    const auto& s = shapes[state.range(0)];
    auto [tx, rx] = zel::lib::channel<zel::audio::Block>(64);
    std::atomic<std::uint32_t> level{0};
    Resampler resampler(s.rate, s.target);
    const auto block = make_block(s);
    measure(state, s, [&] {
        std::vector<float> converted;
        if (s.format == SampleFormat::F32)
            convert_into(std::span<const float>(block.f32), converted);
        else
            convert_into(std::span<const std::int16_t>(block.i16), converted);
        const float peak = peak_of(std::span<const float>(converted));
        std::vector<float> mono;
        if (s.channels >= 2) downmix(converted, s.channels, s.gain, mono);
        else apply_gain(converted, s.gain, mono);
        std::vector<std::int16_t> out;
        resampler.process(mono, out);
        if (!hand_over) {
            benchmark::DoNotOptimize(peak);
            benchmark::DoNotOptimize(out.data());
            return;
        }
        raise_level(level, peak);
        (void)tx.try_send(std::move(out));
        while (auto got = rx.try_receive()) benchmark::DoNotOptimize(got->data());
    });
}
void BM_ConvertBlockBaseline(benchmark::State& state) { plain(state, false); }
void BM_CaptureBlockBaseline(benchmark::State& state) { plain(state, true); }
BENCHMARK(BM_ConvertBlockBaseline)->DenseRange(0, 3);
BENCHMARK(BM_CaptureBlockBaseline)->DenseRange(0, 3);

} // namespace
