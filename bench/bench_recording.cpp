// The recording's steady state, one second of recorded audio per iteration, fed in real time
// (one 20 ms device block per source every 20 ms, as a sound server delivers them), measured as
// the CPU time of the whole process (every thread: the capture side, the mixer's thread, the
// bridge's pumps, the socket's writer and the fake room reading on loopback):
//
//   BM_RecordingPath   two 48 kHz stereo float device streams (the microphone and the call)
//                      through the capture feeds, the mixer, the bridge and the room socket
//                      into a fake room on loopback, fifty 20 ms frames per second
//   BM_SocketOnly      the baseline: the same fifty frames, already mixed, put straight on the
//                      same socket to the same room (what the room side costs on its own)
//
//   audio_s        seconds of audio handled per second of process CPU
//   frames         20 ms frames the room received per second of audio (50 when nothing is lost)
//
// Argument: the room's sample rate (16 kHz, the rooms' rate, and 48 kHz).
#include "audio/device.hpp"
#include "backend/http.hpp"
#include "audio/feed.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/fake_room.hpp"
#include "lib/runtime.hpp"
#include "stt/stt.hpp"
#include "transcription/mix.hpp"
#include "transcription/ponte.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace zel;
using namespace std::chrono_literals;

constexpr std::uint32_t device_rate = 48'000;
constexpr int frames_per_second = 50;

// The application the benchmarks run on, for the whole program.
const lib::AppHandle& bench_app() {
    static const lib::AppHandle* app = new lib::AppHandle();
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

void report(benchmark::State& state, std::size_t frames) {
    state.counters["audio_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["frames"] =
        static_cast<double>(frames) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_RecordingPath(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    Room r(rate);
    auto ponte = std::make_shared<transcription::Ponte>();
    (void)ponte->trocar(r.conn->audio, r.conn->text);
    auto inputs = transcription::ligar_ponte(bench_app(), ponte);
    auto mixer = transcription::mix::spawn(bench_app(), rate, inputs.audio);
    if (!mixer) std::abort();
    inputs.audio = {};
    const audio::StreamFormat format{device_rate, 2, audio::SampleFormat::F32, ""};
    auto counters = std::make_shared<audio::ChannelCounters>();
    auto mic = std::make_unique<audio::Feed>(counters, format, audio::Sink{mixer->mic, rate, 2.2f});
    auto call = std::make_unique<audio::Feed>(counters, format, audio::Sink{mixer->system, rate, 1.0f});
    const auto voice = device_block(220, 0.6f);
    const auto other = device_block(330, 0.9f);
    const auto before = r.room->binary_count();
    auto due = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int f = 0; f < frames_per_second; ++f) {
            mic->on_block(voice.data(), voice.size());
            call->on_block(other.data(), other.size());
            due += transcription::mix::tick;
            std::this_thread::sleep_until(due);
        }
    }
    report(state, r.room->binary_count() - before);
    state.SetLabel(std::to_string(rate) + " Hz room");
    mic.reset();
    call.reset();
    mixer->mic = {};
    mixer->system = {};
}
BENCHMARK(BM_RecordingPath)->Arg(16'000)->Arg(48'000)->MeasureProcessCPUTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SocketOnly(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    Room r(rate);
    const audio::Block frame(rate / 50, 1000);
    const auto before = r.room->binary_count();
    auto due = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int f = 0; f < frames_per_second; ++f) {
            (void)r.conn->audio.try_send(audio::Block(frame));
            due += transcription::mix::tick;
            std::this_thread::sleep_until(due);
        }
    }
    report(state, r.room->binary_count() - before);
    state.SetLabel(std::to_string(rate) + " Hz room");
}
BENCHMARK(BM_SocketOnly)->Arg(16'000)->Arg(48'000)->MeasureProcessCPUTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
