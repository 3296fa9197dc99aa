#pragma once
// The asynchronous runtime: an io_context driven by worker threads for coroutines,
// sockets and timers, and a separate pool for blocking work (libcurl transfers, file
// extraction, SQLite under its lock) so it never stalls the async workers.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>
#include <functional>
#include <stop_token>
#include <optional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace zel::lib {

namespace asio = boost::asio;

class Runtime {
public:
    explicit Runtime(unsigned workers = 0, unsigned blocking = 4);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io() { return io_; }
    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::thread_pool& blocking_pool() { return blocking_; }

    // Starts a detached task on the runtime.
    template <class F>
    void spawn(F&& make_awaitable) {
        asio::co_spawn(io_, std::forward<F>(make_awaitable), asio::detached);
    }

    // The root cancellation: long-lived tasks (loops, sockets, watchers) end when it is
    // requested; `sleep_for` returns early then, so a loop sees it at its next turn.
    std::stop_token root_stop() const { return root_.get_token(); }
    bool stopping() const { return root_.stop_requested(); }

    // The orderly end: the root cancellation, a short grace for tasks to see it, then the
    // workers and the blocking pool are stopped and joined. Called once, before the program
    // returns; later calls do nothing.
    void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(200));

    void stop();

private:
    std::stop_source root_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    asio::thread_pool blocking_;
    std::vector<std::thread> threads_;
};

// The process-wide runtime, created on first use.
Runtime& runtime();

// Runs `fn` on the blocking pool and resumes the awaiting coroutine on its own executor
// with the result (or the exception `fn` threw).
template <class F>
auto run_blocking(F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        co_await asio::co_spawn(
            runtime().blocking_pool(), [&fn]() -> asio::awaitable<void> { fn(); co_return; }, asio::use_awaitable);
    } else {
        // Wrapped so results without a default constructor pass through too.
        auto out = co_await asio::co_spawn(
            runtime().blocking_pool(),
            [&fn]() -> asio::awaitable<std::optional<R>> { co_return std::optional<R>(fn()); },
            asio::use_awaitable);
        co_return std::move(*out);
    }
}

// Waits `d` on the one clock: a steady timer on the system clock, the test's own
// schedule on a virtual clock.
asio::awaitable<void> sleep_for(std::chrono::milliseconds d);

// Runs `task` on a thread of its own (named `name`, at most 15 characters), away from the
// shared workers: for real-time loops such as the audio mixer. The thread ends with the task.
void spawn_on_own_thread(asio::awaitable<void> task, const char* name);

// Runs `fn` on `ex` once `d` has passed on the one clock. The deadline is registered before
// this returns (a test may advance a virtual clock right after). It cannot be called off:
// `fn` checks whether it still matters.
void call_after(asio::any_io_executor ex, std::chrono::milliseconds d, std::function<void()> fn);

} // namespace zel::lib
