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
//   frames         20 ms frames the room received per second of audio; anything but 50 fails
//                  the benchmark (the mixer and the bridge log what they lost and why)
//   capture_allocs heap allocations per second of audio on the thread delivering device blocks
//   mixer_allocs   the same on the mixer's own thread (both 0 once warmed up)
//   mixer_cpu_us   CPU microseconds the mixer's thread spent per second of audio
//
// Argument: the room's sample rate (16 kHz, the rooms' rate, and 48 kHz).
#include "audio/device.hpp"
#include "backend/http.hpp"
#include "audio/feed.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/fake_room.hpp"
#include "lib/runtime.hpp"
#include "stt/stt.hpp"
#include "transcription/base/mix.hpp"
#include "transcription/base/bridge.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <thread>
#include <vector>

// Heap allocations counted per thread: each thread takes a slot the first time it allocates.
namespace {
struct ThreadAllocations {
    std::atomic<std::uint64_t> count{0};
    pthread_t thread{};
};
std::array<ThreadAllocations, 512> allocation_slots;
std::atomic<std::size_t> slots_taken{0};
thread_local ThreadAllocations* my_slot = nullptr;

bool take_slot() {
    if (my_slot != nullptr) return true;
    auto i = slots_taken.fetch_add(1, std::memory_order_relaxed);
    if (i >= allocation_slots.size()) return false;
    my_slot = &allocation_slots[i];
    my_slot->thread = pthread_self();
    return true;
}

void count_allocation() {
    if (take_slot()) my_slot->count.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void* operator new(std::size_t n) {
    count_allocation();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The allocations so far of the live thread named `name` (0 when it never allocated).
std::uint64_t allocations_of(const char* name) {
    const auto n = std::min(slots_taken.load(), allocation_slots.size());
    for (std::size_t i = 0; i < n; ++i) {
        char buf[16] = {};
        if (pthread_getname_np(allocation_slots[i].thread, buf, sizeof buf) == 0 && std::strcmp(buf, name) == 0)
            return allocation_slots[i].count.load();
    }
    return 0;
}

std::uint64_t allocations_here() { return take_slot() ? my_slot->count.load() : 0; }

// CPU time of the live thread named `name`, in microseconds (0 when there is none).
double cpu_us_of(const char* name) {
    const auto n = std::min(slots_taken.load(), allocation_slots.size());
    for (std::size_t i = 0; i < n; ++i) {
        char buf[16] = {};
        if (pthread_getname_np(allocation_slots[i].thread, buf, sizeof buf) != 0 || std::strcmp(buf, name) != 0) continue;
        clockid_t id;
        timespec ts{};
        if (pthread_getcpuclockid(allocation_slots[i].thread, &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
        return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
    }
    return 0;
}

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

void report(benchmark::State& state, std::size_t frames) {
    const auto seconds = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["audio_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["frames"] = static_cast<double>(frames) / seconds;
    if (frames != static_cast<std::size_t>(state.iterations()) * frames_per_second)
        state.SkipWithError(("the room received " + std::to_string(frames) + " frames for " +
                             std::to_string(state.iterations()) + " s of audio, not 50 a second")
                                .c_str());
}

// One second of both sources, one 20 ms device block each every 20 ms.
void feed_second(audio::Feed& mic, audio::Feed& call, const std::vector<float>& voice, const std::vector<float>& other,
                 std::chrono::steady_clock::time_point& due) {
    for (int f = 0; f < frames_per_second; ++f) {
        mic.on_block(voice.data(), voice.size());
        call.on_block(other.data(), other.size());
        due += transcription::mix::tick;
        std::this_thread::sleep_until(due);
    }
}

void BM_RecordingPath(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    Room r(rate);
    auto bridge = std::make_shared<transcription::Bridge>();
    (void)bridge->retarget(r.conn->audio, r.conn->text);
    auto inputs = transcription::start_bridge(bench_app(), bridge);
    auto mixer = transcription::mix::spawn(bench_app(), rate, inputs.audio);
    if (!mixer) std::abort();
    inputs.audio = {};
    const audio::StreamFormat format{device_rate, 2, audio::SampleFormat::F32, ""};
    auto counters = std::make_shared<audio::ChannelCounters>();
    auto mic = std::make_unique<audio::Feed>(counters, format, audio::Sink{mixer->mic, rate, 2.2f});
    auto call = std::make_unique<audio::Feed>(counters, format, audio::Sink{mixer->system, rate, 1.0f});
    const auto voice = device_block(220, 0.6f);
    const auto other = device_block(330, 0.9f);
    const auto start = r.room->binary_count();
    auto due = std::chrono::steady_clock::now();
    feed_second(*mic, *call, voice, other, due); // warm up: pools, queues and caches reach their sizes
    const auto capture_before = allocations_here();
    const auto mixer_before = allocations_of("zel-mixer");
    const auto mixer_cpu_before = cpu_us_of("zel-mixer");
    for (auto _ : state) feed_second(*mic, *call, voice, other, due);
    const auto capture_allocs = allocations_here() - capture_before;
    const auto mixer_allocs = allocations_of("zel-mixer") - mixer_before;
    const auto mixer_cpu = cpu_us_of("zel-mixer") - mixer_cpu_before;
    const auto seconds = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // One more second, unmeasured, so the resampler's and the mixer's last samples of the
    // measured ones have audio behind them; then every measured frame must be in the room.
    feed_second(*mic, *call, voice, other, due);
    const auto expected = static_cast<std::size_t>(state.iterations() + 1) * frames_per_second;
    const auto all = std::min(delivered(r, start, expected), expected);
    report(state, all - frames_per_second); // the warm-up second's frames are not the measured ones
    state.counters["capture_allocs"] = static_cast<double>(capture_allocs) / seconds;
    state.counters["mixer_allocs"] = static_cast<double>(mixer_allocs) / seconds;
    state.counters["mixer_cpu_us"] = mixer_cpu / seconds;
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
    const std::vector<std::int16_t> frame(rate / 50, 1000);
    auto pool = audio::BlockPool::make(frame.size(), 160);
    const auto before = r.room->binary_count();
    auto due = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int f = 0; f < frames_per_second; ++f) {
            auto block = pool->take();
            block.assign(frame.begin(), frame.end());
            (void)r.conn->audio.try_send(std::move(block));
            due += transcription::mix::tick;
            std::this_thread::sleep_until(due);
        }
    }
    report(state, delivered(r, before, static_cast<std::size_t>(state.iterations()) * frames_per_second));
    state.SetLabel(std::to_string(rate) + " Hz room");
}
BENCHMARK(BM_SocketOnly)->Arg(16'000)->Arg(48'000)->MeasureProcessCPUTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
