#pragma once
// Waiting from a test: for a coroutine started on the runtime, or for a condition that another
// thread makes true.
#include "lib/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace zel::test {

// Waits (real time, bounded) until `pred` holds; answers whether it did.
template <class P>
bool eventually(P pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Starts a coroutine on the runtime; its result arrives in the future.
template <class T>
std::future<T> start(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(lib::runtime().executor(), std::move(task), boost::asio::use_future);
}

// Runs a coroutine on the runtime and waits for its result.
template <class T>
T run(boost::asio::awaitable<T> task) {
    return start(std::move(task)).get();
}

} // namespace zel::test
