#pragma once
// Waiting from a test or a benchmark: for a coroutine started on an application, or for a
// condition that the outside world makes true.
#include "lib/app_handle.hpp"
#include "lib/runtime.hpp"
#include "support/hang_limit.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace zel::test {

// Starts a coroutine on the application's runtime; its result arrives in the future.
template <class T>
std::future<T> start(const lib::AppHandle& app, boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(app.runtime().executor(), std::move(task), boost::asio::use_future);
}

// Runs a coroutine on the application's runtime and waits for its result.
template <class T>
T run(const lib::AppHandle& app, boost::asio::awaitable<T> task) {
    return start(app, std::move(task)).get();
}

// Waits (real time) until `pred` holds; answers whether it did. Only for what the outside world
// makes true (a socket's bytes, another process, a thread of the test's own); what the
// application does by itself is waited for with `settle()` (support/app.hpp). `limit` only
// guards against a hang (support/hang_limit.hpp).
template <class P>
bool eventually(P pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + hang_limit(limit);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace zel::test
