#pragma once
// Shared pieces of the recording tests: the test's application on a virtual clock, and the
// next item a channel receives.
#include "lib/channel.hpp"
#include "support/app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace zel::test {

using namespace std::chrono_literals;

// The next item of `rx` within a real-time limit.
template <class T>
std::optional<T> next_item(lib::Receiver<T>& rx, std::chrono::milliseconds limit = 10s) {
    std::optional<T> item;
    eventually([&] { return (item = rx.try_receive()).has_value() || rx.finished(); }, limit);
    return item;
}

using ClockTest = AppFixture;

} // namespace zel::test
