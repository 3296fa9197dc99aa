#pragma once
// The heap's peak above its level at the start of a piece of work, for benchmarks that show a
// memory bound: sampled every millisecond on a thread of its own.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace zel::bench {

// The heap in use, sampled every millisecond while a piece of work runs.
class HeapPeak {
public:
    HeapPeak() : base_(in_use()), peak_(base_) {
        thread_ = std::thread([this] {
            while (!done_.load()) {
                auto now = in_use();
                if (now > peak_.load()) peak_.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // Bytes above the level at the start.
    double stop() {
        done_.store(true);
        thread_.join();
        auto now = in_use();
        if (now > peak_.load()) peak_.store(now);
        return static_cast<double>(peak_.load() - std::min(base_, peak_.load()));
    }

private:
    static std::size_t in_use() { return mallinfo2().uordblks; }
    std::size_t base_;
    std::atomic<std::size_t> peak_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace zel::bench
