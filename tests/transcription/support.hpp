#pragma once
// Shared pieces of the recording tests: a virtual clock, polling with a real-time limit.
#include "lib/channel.hpp"
#include "lib/clock.hpp"
#include "support/globals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace zel::test {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `limit` of real time passes.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The next item of `rx` within a real-time limit.
template <class T>
std::optional<T> next_item(lib::Receiver<T>& rx, std::chrono::milliseconds limit = 5s) {
    std::optional<T> item;
    eventually([&] { return (item = rx.try_receive()).has_value() || rx.finished(); }, limit);
    return item;
}

class ClockTest : public ::testing::Test, protected ClockAndEvents {
protected:

    // Waits until `n` sleeps wait on the clock (a task reached its next wait).
    void wait_sleepers(std::size_t n = 1) {
        ASSERT_TRUE(eventually([&] { return clock->pending() >= n; })) << "nobody waits on the clock";
    }
    // Moves the clock once a task waits on it.
    void step(std::chrono::milliseconds by) {
        wait_sleepers();
        clock->advance(by);
    }
};

} // namespace zel::test
