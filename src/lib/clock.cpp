/*
 * Reads the machine's clocks, and drives a manual clock whose wall and steady times move together
 * under one mutex. Callbacks queued by `at` wait in an unsorted list until `advance` reaches their
 * deadlines and runs them with the mutex released. The last function formats a wall time as text.
 */
#include "lib/clock.hpp"

#include <algorithm>
#include <ctime>

namespace zel::lib {

std::int64_t SystemClock::now_ms() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0 : ms;
}

std::chrono::steady_clock::time_point SystemClock::steady_now() const {
    return std::chrono::steady_clock::now();
}

ManualClock::ManualClock(std::int64_t start_ms) : wall_ms_(start_ms) {}

std::int64_t ManualClock::now_ms() const {
    std::lock_guard lock(mutex_);
    return wall_ms_;
}

std::chrono::steady_clock::time_point ManualClock::steady_now() const {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point(steady_);
}

void ManualClock::set_wall_ms(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    // Leaves `steady_` alone, so no deadline shifts and no waiter fires.
    wall_ms_ = ms;
}

void ManualClock::at(std::chrono::milliseconds after, std::function<void()> fire) {
    std::unique_lock lock(mutex_);
    if (after.count() <= 0) {
        // The mutex is not recursive: a callback that used this clock under the lock would
        // deadlock.
        lock.unlock();
        fire();
        return;
    }
    // `seq_` breaks ties, so waiters with equal deadlines fire in the order they were added.
    waiters_.push_back({steady_ + after, seq_++, std::move(fire)});
}

std::size_t ManualClock::pending() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

void ManualClock::advance(std::chrono::milliseconds by) {
    std::chrono::steady_clock::duration target;
    {
        std::lock_guard lock(mutex_);
        // Fixed once for the whole call: advancing 100 ms from 0, a waiter at 30 that adds one 50
        // ms later sees it fire at 80.
        target = steady_ + by;
    }
    // Fire due waiters one at a time, in deadline order, moving the clock to each deadline,
    // so a waiter that schedules another one inside the window sees it fire too.
    for (;;) {
        std::function<void()> fire;
        {
            std::lock_guard lock(mutex_);
            auto next = std::min_element(waiters_.begin(), waiters_.end(), [](const Waiter& a, const Waiter& b) {
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
            // A waiter due exactly at the target still fires.
            if (next == waiters_.end() || next->due > target) {
                auto step = target - steady_;
                steady_ = target;
                wall_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(step).count();
                return;
            }
            auto step = next->due - steady_;
            steady_ = next->due;
            wall_ms_ += std::chrono::duration_cast<std::chrono::milliseconds>(step).count();
            fire = std::move(next->fire);
            // Erased before it runs, since the callback may add waiters and invalidate `next`.
            waiters_.erase(next);
        }
        fire();
    }
}

std::string iso_utc(std::int64_t ms) {
    // Whole seconds only: 1999 ms gives 1970-01-01T00:00:01Z.
    std::time_t s = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

} // namespace zel::lib
