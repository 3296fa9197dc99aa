#pragma once
// The one clock of the core: each application has its own (`AppHandle::clock()`), and bodies
// read time only through it, so tests can run long schedules (reconnects, heartbeats, 30 s
// loops) on a virtual clock. Coroutines wait with `zel::lib::sleep_for` (runtime.hpp), which
// follows their application's clock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zel::lib {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch from the wall clock; 0 when the clock reads earlier.
    virtual std::int64_t now_ms() const = 0;
    // Monotonic time for intervals and deadlines.
    virtual std::chrono::steady_clock::time_point steady_now() const = 0;
    // True for a clock whose time only moves when a test moves it.
    virtual bool is_virtual() const { return false; }
};

// The machine's wall clock and steady clock.
class SystemClock final : public Clock {
public:
    std::int64_t now_ms() const override;
    std::chrono::steady_clock::time_point steady_now() const override;
};

// A clock that only moves when told to. Sleeps started on it (`sleep_for`) end when
// `advance` passes their deadline, in deadline order.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t start_ms = 1'700'000'000'000);
    std::int64_t now_ms() const override;
    std::chrono::steady_clock::time_point steady_now() const override;
    bool is_virtual() const override { return true; }

    void advance(std::chrono::milliseconds by);
    void set_wall_ms(std::int64_t ms);
    // Calls `fire` once the clock has advanced by `after`; `fire` runs on the advancing thread.
    void at(std::chrono::milliseconds after, std::function<void()> fire);
    std::size_t pending() const;

private:
    struct Waiter {
        std::chrono::steady_clock::duration due;
        std::uint64_t seq;
        std::function<void()> fire;
    };
    mutable std::mutex mutex_;
    std::int64_t wall_ms_;
    std::chrono::steady_clock::duration steady_{};
    std::uint64_t seq_ = 0;
    std::vector<Waiter> waiters_;
};

// "2026-01-10T12:00:00Z": a time in ms since the epoch, in UTC to the second.
std::string iso_utc(std::int64_t ms);

} // namespace zel::lib
