#pragma once
// The heap's peak above its level at the start, while a piece of work runs: sampled every
// millisecond (or `every`) from glibc's counters, counting both the blocks of the arenas and
// those mapped on their own (glibc serves blocks of 128 KiB and up with mmap: a whole dump, a
// batch's text). A sample takes the allocator's locks while it walks the free lists, so work
// that allocates and frees all the time runs slower under it: such work lasting seconds is
// sampled less often.
//
//   HeapPeak heap;
//   do_the_work();
//   state.counters["peak_heap_MiB"] = heap.stop() / (1024.0 * 1024.0);
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace zel::bench {

class HeapPeak {
public:
    explicit HeapPeak(std::chrono::milliseconds every = std::chrono::milliseconds(1)) : base_(in_use()), peak_(base_) {
        thread_ = std::thread([this, every] {
            while (!done_.load()) {
                auto now = in_use();
                if (now > peak_.load()) peak_.store(now);
                std::this_thread::sleep_for(every);
            }
        });
    }
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;
    ~HeapPeak() {
        if (thread_.joinable()) stop();
    }

    // Bytes above the level at the start.
    double stop() {
        done_.store(true);
        if (thread_.joinable()) thread_.join();
        auto now = in_use();
        if (now > peak_.load()) peak_.store(now);
        return static_cast<double>(peak_.load() - std::min(base_, peak_.load()));
    }

    static std::size_t in_use() {
        const auto m = mallinfo2();
        return m.uordblks + m.hblkhd;
    }

private:
    std::size_t base_;
    std::atomic<std::size_t> peak_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace zel::bench
