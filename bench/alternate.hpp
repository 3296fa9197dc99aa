#pragma once
// A store operation beside its bare statements, in one benchmark: the two run in turns (which
// goes first alternates), each timed on the thread's CPU clock, so the machine's load and its
// caches fall on both alike and their ratio is the store's own cost, not noise between two
// benchmarks run minutes apart.
//
//   alternate(state, [&] { return store.notebook_search(expr, 200)->size(); },
//                    [&] { return fulltext::search_notebook(raw.conn(), expr, 200, {}).size(); });
//
// Counters: store_ms and bare_ms (CPU per call), ratio (store over bare), hits (what the store
// answered) and bare_rows (what the bare statements gave). `alternate_wall` takes turns the same
// way in wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <string>

namespace zel::bench {

inline double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class InStore, class Bare>
void alternate(benchmark::State& state, InStore&& in_store, Bare&& bare) {
    double store_s = 0, bare_s = 0;
    std::size_t hits = 0, rows = 0;
    bool store_first = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const double t0 = thread_cpu_seconds();
            if ((turn == 0) == store_first) {
                hits = in_store();
                store_s += thread_cpu_seconds() - t0;
            } else {
                rows = bare();
                bare_s += thread_cpu_seconds() - t0;
            }
        }
        store_first = !store_first;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["store_ms"] = store_s / n * 1e3;
    state.counters["bare_ms"] = bare_s / n * 1e3;
    state.counters["ratio"] = bare_s > 0 ? store_s / bare_s : 0;
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["bare_rows"] = static_cast<double>(rows);
}

// The same in wall time, for work that spans threads (a command through the dispatcher):
// counters <name>_ms and bare_ms (per call), ratio (<name> over bare).
template <class Case, class Bare>
void alternate_wall(benchmark::State& state, const std::string& name, Case&& run_case, Bare&& bare) {
    using Clock = std::chrono::steady_clock;
    double case_s = 0, bare_s = 0;
    bool case_first = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto t0 = Clock::now();
            if ((turn == 0) == case_first) {
                benchmark::DoNotOptimize(run_case());
                case_s += std::chrono::duration<double>(Clock::now() - t0).count();
            } else {
                benchmark::DoNotOptimize(bare());
                bare_s += std::chrono::duration<double>(Clock::now() - t0).count();
            }
        }
        case_first = !case_first;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters[name + "_ms"] = case_s / n * 1e3;
    state.counters["bare_ms"] = bare_s / n * 1e3;
    state.counters["ratio"] = bare_s > 0 ? case_s / bare_s : 0;
}

} // namespace zel::bench
