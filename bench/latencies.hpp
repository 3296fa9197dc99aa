#pragma once
// The spread of single operations inside a benchmark: each one timed on its own, reported as
// the counters p50_us, p99_us and max_us beside the benchmark's mean.
//
//   bench::Latencies times;
//   for (auto _ : state) {
//       auto timed = times.start();
//       do_the_thing();
//   }
//   times.report(state);
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zel::bench {

class Latencies {
public:
    // Times the enclosing scope.
    class Timed {
    public:
        explicit Timed(Latencies& owner) : owner_(owner), t0_(std::chrono::steady_clock::now()) {}
        Timed(const Timed&) = delete;
        Timed& operator=(const Timed&) = delete;
        ~Timed() { owner_.add(std::chrono::steady_clock::now() - t0_); }

    private:
        Latencies& owner_;
        std::chrono::steady_clock::time_point t0_;
    };

    Timed start() { return Timed(*this); }
    void add(std::chrono::steady_clock::duration d) {
        samples_us_.push_back(std::chrono::duration<double, std::micro>(d).count());
    }

    void report(benchmark::State& state) {
        std::sort(samples_us_.begin(), samples_us_.end());
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["max_us"] = samples_us_.empty() ? 0.0 : samples_us_.back();
    }

private:
    double at(double p) const {
        if (samples_us_.empty()) return 0.0;
        return samples_us_[std::min(samples_us_.size() - 1, static_cast<std::size_t>(p * static_cast<double>(samples_us_.size())))];
    }

    std::vector<double> samples_us_;
};

} // namespace zel::bench
