// The headless shell's round trip: a page's call over the WebSocket to the dispatcher and
// its answer back, and an event sent by a page coming back to it, against the real program.
// The program: ZEL_DESKTOP_BIN, or zel-desktop in the build directory above this one.
#include "latencies.hpp"
#include "headless_program.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace zel::test;
using namespace std::chrono_literals;

zel::bench::HeadlessProgram& running() { return zel::bench::headless_program(); }

void BM_CallRoundTrip(benchmark::State& state) {
    auto& r = running();
    if (!r.ipc) return state.SkipWithError(r.error.c_str());
    int id = 0;
    zel::bench::Latencies times;
    for (auto _ : state) {
        auto timed = times.start();
        auto answer = r.ipc->call(++id, "app_version");
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
    times.report(state);
}
BENCHMARK(BM_CallRoundTrip);

// A page sends an event to every window (itself included) with a payload of the given size.
// The page follows the event first: windows are sent only the events they follow.
void BM_EventRoundTrip(benchmark::State& state) {
    auto& r = running();
    if (!r.ipc) return state.SkipWithError(r.error.c_str());
    nlohmann::json args{{"event", "bench:echo"}, {"payload", std::string(std::size_t(state.range(0)), 'x')}};
    int id = 0;
    r.ipc->call(++id, "plugin:event|listen", {{"event", "bench:echo"}});
    for (auto _ : state) {
        r.ipc->events.clear();
        r.ipc->call(++id, "plugin:event|emit", args);
        if (r.ipc->events.empty()) benchmark::DoNotOptimize(r.ipc->read());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EventRoundTrip)->Arg(64)->Arg(64 * 1024)->Arg(1024 * 1024);

} // namespace
