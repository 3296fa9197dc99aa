// The headless shell's round trip: a page's call over the WebSocket to the dispatcher and
// its answer back, and an event sent by a page coming back to it, against the real program.
// The program: ZEL_DESKTOP_BIN, or zel-desktop in the build directory above this one.
#include "latencies.hpp"
#include "shell/program.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace zel::test;
using namespace std::chrono_literals;

struct Running {
    TempDir home;
    std::unique_ptr<Program> program;
    std::unique_ptr<Ipc> ipc;
    std::string error;

    Running() {
        if (program_path().empty()) ::setenv("ZEL_DESKTOP_BIN", "../zel-desktop", 0);
        program = std::make_unique<Program>(std::vector<std::string>{"--headless"}, home.path,
                                            std::map<std::string, std::string>{{"ZEL_LOG", "warn"}});
        auto line = program->wait_line("ZEL_HEADLESS_URL=", 30s);
        auto url = line ? HeadlessUrl::parse(*line) : std::nullopt;
        if (!url) {
            error = "the program did not start (set ZEL_DESKTOP_BIN)";
            return;
        }
        ipc = std::make_unique<Ipc>(url->port, "/ipc?k=" + url->secret + "&w=main");
    }
};

Running& running() {
    static Running r;
    return r;
}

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
