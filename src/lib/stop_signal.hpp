#pragma once
// A stop request for a dedicated thread (a capture channel, the clean-up thread), and the
// thread's sleeps on the one clock. Requesting a stop wakes a sleeping thread at once; on a
// virtual clock a sleep ends when a test advances past its deadline.
//
//   auto stop = lib::StopSignal::make();
//   std::thread([stop] { while (stop->sleep_for(80ms)) tick(); }).detach();
//   stop->request();
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zel::lib {

class StopSignal : public std::enable_shared_from_this<StopSignal> {
public:
    static std::shared_ptr<StopSignal> make();

    // Raises the flag and wakes every sleeper. Safe from any thread, any number of times.
    void request() noexcept;
    bool requested() const noexcept { return flag_.load(std::memory_order_acquire); }

    // Sleeps `d` on the one clock. False when a stop was requested before or during the
    // sleep (the sleep then ends early).
    bool sleep_for(std::chrono::milliseconds d);

private:
    StopSignal() = default;

    std::atomic<bool> flag_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

} // namespace zel::lib
