// The recording's steady state, fed in real time (one 20 ms device block per source every
// 20 ms, as a sound server delivers them), measured as the CPU time of the whole process (every
// thread: the capture side, the audio lane running the mixer, the bridge's pump and the socket,
// and the fake room reading on loopback), beside its baseline in the same benchmark. The paths
// take turns (their order rotates), each on a fresh room socket after a warm-up, so the
// machine's load falls on all alike:
//
//   recording   two 48 kHz stereo float device streams (the microphone and the call) through
//               the capture feeds, the mixer, the bridge and the room socket into a fake room
//               on loopback, fifty 20 ms frames per second
//   socket      the baseline: the same fifty frames a second, already mixed, put straight on
//               the same kind of socket to the same kind of room (what the room side costs)
//   mixer, pump the recording cut short, for its stages' allocations: the feeds and the mixer
//               alone (its frames taken off by the feeding thread), then with the bridge's pump
//               as well (its target a queue the feeding thread empties); a stage's figure is
//               what its turn's lane allocated less the turn before it in this list
//
//   recording_ms, socket_ms  process CPU per second of audio; ratio  recording over socket
//   frames         20 ms frames the room received per second of audio, on each path; anything
//                  but 50 fails the benchmark (the mixer and the bridge log what they lost)
//   capture_allocs heap allocations per device block on the thread delivering them (every
//                  allocation: malloc and its kin, counted per thread; 0 once warmed up)
//   lane_allocs    the same per 20 ms frame on the runtime's audio lane, which runs the mixer's
//                  tick, the bridge's pump and the socket (its writer and reader); by stage:
//                  mixer_allocs (the tick), pump_allocs (the bridge's pump), writer_allocs (the
//                  socket's writer behind the pump); socket_lane_allocs the same on the
//                  baseline's path (the writer alone); added_allocs  lane_allocs less
//                  socket_lane_allocs, what a recording adds (0 is the goal)
//   lane_cpu_us, socket_lane_cpu_us  CPU microseconds of the audio lane per second of audio
//   recording_cs, socket_cs  context switches of the whole process (every thread, voluntary
//                  and not) per second of audio, on each path
//
// Argument: the room's sample rate (16 kHz, the rooms' rate, and 48 kHz).
#include "audio/device.hpp"
#include "backend/http.hpp"
#include "audio/feed.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/fake_room.hpp"
#include "lib/channel.hpp"
#include "lib/runtime.hpp"
#include "stt/stt.hpp"
#include "transcription/base/mix.hpp"
#include "transcription/base/bridge.hpp"
#include "support/thread_allocations.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <vector>

namespace {

// The benchmark's own thread delivers the device blocks: it stands for the capture thread.
std::uint64_t capture_allocations() { return zel::test::allocations_here().value_or(0); }
std::uint64_t lane_allocations() { return zel::test::allocations_of("zel-audio").value_or(0); }
double lane_cpu_us() { return zel::test::cpu_us_of("zel-audio").value_or(0); }

using namespace zel;
using namespace std::chrono_literals;

constexpr std::uint32_t device_rate = 48'000;
constexpr int frames_per_second = 50;

// The application the benchmarks run on, for the whole program.
const lib::AppHandle& bench_app() {
    static const lib::AppHandle* app = new lib::AppHandle(lib::AppHandle::create());
    return *app;
}

template <class T>
T run(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(bench_app().runtime().executor(), std::move(task), boost::asio::use_future).get();
}

// 20 ms of a stereo tone at the device's rate.
std::vector<float> device_block(double hz, float amplitude) {
    std::vector<float> s(2 * device_rate / 50);
    for (std::size_t f = 0; f < device_rate / 50; ++f) {
        auto v = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(f) / device_rate));
        s[2 * f] = v;
        s[2 * f + 1] = 0.5f * v;
    }
    return s;
}

// The fake backend with one room at `rate`, and a socket to the room.
struct Room {
    explicit Room(std::uint32_t rate) {
        backend::set_loopback_http_allowed(true); // the fake room is plain ws:// on loopback
        fake::RoomScript script;
        script.ready = fake::ready_message(rate);
        room = backend.open_room(script);
        auto opened = run(stt::connect_zel(room->url(), room->token(), true));
        if (!opened) std::abort();
        conn = std::make_unique<stt::Connection>(std::move(*opened));
    }
    ~Room() { conn.reset(); }

    fake::FakeBackend backend;
    std::shared_ptr<fake::FakeRoom> room;
    std::unique_ptr<stt::Connection> conn;
};

// Waits (at most 5 s) until the room has `expected` frames past `before`; answers how many it has.
std::size_t delivered(const Room& r, std::size_t before, std::size_t expected) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (r.room->binary_count() - before < expected && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return r.room->binary_count() - before;
}

// CPU seconds of the whole process, every thread.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Context switches of the whole process so far, every thread, voluntary or not.
double process_switches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_nvcsw) + static_cast<double>(u.ru_nivcsw);
}

// One second of both sources, one 20 ms device block each every 20 ms; `after_block` runs on
// this thread after each pair (the stage turns empty their outputs there).
template <class After>
void feed_second(audio::Feed& mic, audio::Feed& call, const std::vector<float>& voice, const std::vector<float>& other,
                 std::chrono::steady_clock::time_point& due, After after_block) {
    for (int f = 0; f < frames_per_second; ++f) {
        mic.on_block(voice.data(), voice.size());
        call.on_block(other.data(), other.size());
        after_block();
        due += transcription::mix::tick;
        std::this_thread::sleep_until(due);
    }
}
void feed_second(audio::Feed& mic, audio::Feed& call, const std::vector<float>& voice, const std::vector<float>& other,
                 std::chrono::steady_clock::time_point& due) {
    feed_second(mic, call, voice, other, due, [] {});
}

// Seconds of audio measured per turn.
constexpr int measured_seconds = 2;

struct Totals {
    double recording_cpu_s = 0;
    double socket_cpu_s = 0;
    std::size_t recording_frames = 0;
    std::size_t socket_frames = 0;
    std::uint64_t capture_allocs = 0;
    std::uint64_t lane_allocs = 0;
    std::uint64_t socket_lane_allocs = 0;
    std::uint64_t mixer_lane_allocs = 0; // the mixer alone on the lane
    std::uint64_t pump_lane_allocs = 0;  // the mixer and the pump
    double lane_cpu_us = 0;
    double socket_lane_cpu_us = 0;
    double recording_switches = 0;
    double socket_switches = 0;
    int turns = 0;
};

// The capture side of a recording into the mixer: both feeds at `rate` and the mixer's inputs.
struct Sources {
    Sources(std::uint32_t rate, transcription::mix::Inputs& inputs) {
        const audio::StreamFormat format{device_rate, 2, audio::SampleFormat::F32, ""};
        auto counters = std::make_shared<audio::ChannelCounters>();
        mic = std::make_unique<audio::Feed>(counters, format, audio::Sink{inputs.mic, rate, 2.2f});
        call = std::make_unique<audio::Feed>(counters, format, audio::Sink{inputs.system, rate, 1.0f});
        inputs.mic = {};
        inputs.system = {};
    }
    // The sources end (the mixer ends after them).
    void end() {
        mic.reset();
        call.reset();
    }
    std::unique_ptr<audio::Feed> mic;
    std::unique_ptr<audio::Feed> call;
    const std::vector<float> voice = device_block(220, 0.6f);
    const std::vector<float> other = device_block(330, 0.9f);
};

// The recording path for `measured_seconds`, after a second of warm-up (pools, queues and
// caches reach their sizes) and before one more second, unmeasured, so the resampler's and the
// mixer's last samples of the measured ones have audio behind them.
void recording_turn(std::uint32_t rate, Totals& totals) {
    Room r(rate);
    auto bridge = std::make_shared<transcription::Bridge>();
    (void)bridge->retarget(r.conn->audio, r.conn->text);
    auto inputs = transcription::start_bridge(bench_app(), bridge);
    auto mixer = transcription::mix::spawn(bench_app(), rate, inputs.audio);
    if (!mixer) std::abort();
    inputs.audio = {};
    Sources sources(rate, *mixer);
    const auto start = r.room->binary_count();
    auto due = std::chrono::steady_clock::now();
    feed_second(*sources.mic, *sources.call, sources.voice, sources.other, due);
    const auto capture_before = capture_allocations();
    const auto lane_before = lane_allocations();
    const auto lane_cpu_before = lane_cpu_us();
    const auto switches_before = process_switches();
    const auto cpu_before = process_cpu_seconds();
    for (int s = 0; s < measured_seconds; ++s) feed_second(*sources.mic, *sources.call, sources.voice, sources.other, due);
    totals.recording_cpu_s += process_cpu_seconds() - cpu_before;
    totals.recording_switches += process_switches() - switches_before;
    totals.lane_allocs += lane_allocations() - lane_before;
    totals.capture_allocs += capture_allocations() - capture_before;
    totals.lane_cpu_us += lane_cpu_us() - lane_cpu_before;
    feed_second(*sources.mic, *sources.call, sources.voice, sources.other, due);
    const auto expected = static_cast<std::size_t>(measured_seconds + 1) * frames_per_second;
    // The warm-up second's frames are not the measured ones.
    totals.recording_frames += std::min(delivered(r, start, expected), expected) - frames_per_second;
    sources.end();
}

// The recording's first stages alone, as `recording_turn` runs them: the mixer, and with
// `pump` the bridge's pump behind it. Their output is a queue this thread empties after every
// block it feeds, so the lane carries those stages and nothing else.
void stage_turn(std::uint32_t rate, bool pump, Totals& totals) {
    auto [out_tx, out_rx] = lib::channel<audio::Block>(stt::audio_queue_capacity);
    std::shared_ptr<transcription::Bridge> bridge;
    std::optional<transcription::mix::Inputs> mixer;
    if (pump) {
        bridge = std::make_shared<transcription::Bridge>();
        (void)bridge->retarget(out_tx, std::nullopt);
        auto inputs = transcription::start_bridge(bench_app(), bridge);
        auto spawned = transcription::mix::spawn(bench_app(), rate, inputs.audio);
        if (!spawned) std::abort();
        mixer = std::move(*spawned);
    } else {
        // The mixer's output as the bridge's input is made: a real-time channel.
        auto [mix_tx, mix_rx] = lib::channel<audio::Block>(transcription::bridge_input_capacity, lib::Wakes::real_time);
        auto spawned = transcription::mix::spawn(bench_app(), rate, std::move(mix_tx));
        if (!spawned) std::abort();
        mixer = std::move(*spawned);
        out_rx = std::move(mix_rx);
    }
    out_tx = {};
    Sources sources(rate, *mixer);
    auto take = [&] {
        while (auto frame = out_rx.try_receive()) {
        }
    };
    auto due = std::chrono::steady_clock::now();
    feed_second(*sources.mic, *sources.call, sources.voice, sources.other, due, take);
    const auto lane_before = lane_allocations();
    for (int s = 0; s < measured_seconds; ++s)
        feed_second(*sources.mic, *sources.call, sources.voice, sources.other, due, take);
    (pump ? totals.pump_lane_allocs : totals.mixer_lane_allocs) += lane_allocations() - lane_before;
    sources.end();
    if (bridge) bridge->drop_targets();
}

// The baseline for `measured_seconds`, after a second of warm-up.
void socket_turn(std::uint32_t rate, Totals& totals) {
    Room r(rate);
    const std::vector<std::int16_t> frame(rate / 50, 1000);
    auto pool = audio::BlockPool::make(frame.size(), 160);
    const auto before = r.room->binary_count();
    auto due = std::chrono::steady_clock::now();
    auto send_second = [&] {
        for (int f = 0; f < frames_per_second; ++f) {
            auto block = pool->take();
            block.assign(frame.begin(), frame.end());
            (void)r.conn->audio.try_send(std::move(block));
            due += transcription::mix::tick;
            std::this_thread::sleep_until(due);
        }
    };
    send_second();
    const auto lane_before = lane_allocations();
    const auto lane_cpu_before = lane_cpu_us();
    const auto switches_before = process_switches();
    const auto cpu_before = process_cpu_seconds();
    for (int s = 0; s < measured_seconds; ++s) send_second();
    totals.socket_cpu_s += process_cpu_seconds() - cpu_before;
    totals.socket_switches += process_switches() - switches_before;
    totals.socket_lane_allocs += lane_allocations() - lane_before;
    totals.socket_lane_cpu_us += lane_cpu_us() - lane_cpu_before;
    const auto expected = static_cast<std::size_t>(measured_seconds + 1) * frames_per_second;
    totals.socket_frames += std::min(delivered(r, before, expected), expected) - frames_per_second;
}

void BM_RecordingBesideSocket(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    Totals totals;
    int first = 0;
    for (auto _ : state) {
        // The four paths in turns, the first one rotating from iteration to iteration.
        for (int turn = 0; turn < 4; ++turn) {
            switch ((first + turn) % 4) {
            case 0: recording_turn(rate, totals); break;
            case 1: socket_turn(rate, totals); break;
            case 2: stage_turn(rate, false, totals); break;
            default: stage_turn(rate, true, totals); break;
            }
        }
        first = (first + 1) % 4;
        ++totals.turns;
    }
    const double audio_s = static_cast<double>(totals.turns) * measured_seconds;
    const double frames = audio_s * frames_per_second;
    auto per_frame = [&](std::uint64_t n) { return static_cast<double>(n) / frames; };
    state.counters["recording_ms"] = totals.recording_cpu_s / audio_s * 1e3;
    state.counters["socket_ms"] = totals.socket_cpu_s / audio_s * 1e3;
    state.counters["ratio"] = totals.socket_cpu_s > 0 ? totals.recording_cpu_s / totals.socket_cpu_s : 0;
    state.counters["frames"] = static_cast<double>(totals.recording_frames) / audio_s;
    state.counters["socket_frames"] = static_cast<double>(totals.socket_frames) / audio_s;
    state.counters["capture_allocs"] = static_cast<double>(totals.capture_allocs) / (2 * frames);
    state.counters["lane_allocs"] = per_frame(totals.lane_allocs);
    state.counters["socket_lane_allocs"] = per_frame(totals.socket_lane_allocs);
    state.counters["added_allocs"] = per_frame(totals.lane_allocs) - per_frame(totals.socket_lane_allocs);
    state.counters["mixer_allocs"] = per_frame(totals.mixer_lane_allocs);
    state.counters["pump_allocs"] = per_frame(totals.pump_lane_allocs) - per_frame(totals.mixer_lane_allocs);
    state.counters["writer_allocs"] = per_frame(totals.lane_allocs) - per_frame(totals.pump_lane_allocs);
    state.counters["lane_cpu_us"] = totals.lane_cpu_us / audio_s;
    state.counters["socket_lane_cpu_us"] = totals.socket_lane_cpu_us / audio_s;
    state.counters["recording_cs"] = totals.recording_switches / audio_s;
    state.counters["socket_cs"] = totals.socket_switches / audio_s;
    state.SetLabel(std::to_string(rate) + " Hz room");
    const auto all = static_cast<std::size_t>(frames);
    if (totals.recording_frames != all || totals.socket_frames != all)
        state.SkipWithError(("the room received " + std::to_string(totals.recording_frames) + " and " +
                             std::to_string(totals.socket_frames) + " frames for " + std::to_string(audio_s) +
                             " s of audio each, not 50 a second")
                                .c_str());
}
BENCHMARK(BM_RecordingBesideSocket)->Arg(16'000)->Arg(48'000)->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace
