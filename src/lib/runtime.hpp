#pragma once
// The application's asynchronous runtime: an io_context driven by worker threads for
// coroutines, sockets and timers, a separate pool for blocking work (SQLite under its lock,
// file extraction) so it never stalls the async workers, the application's task group, the
// threads it starts for real-time loops and helpers, and its clock. One per application
// (`AppHandle::runtime()`); nothing of it is process-wide.
//
// Threads are made once and reused: the worker when the runtime starts (one is enough: its
// steps are short, whatever waits goes to the blocking pool), the blocking pool's threads one at
// a time the first times work waits for a free one (up to its size), the audio lane's thread the
// first time a recording asks for it, and they all live until the orderly end. No task, call or
// stream makes a thread of its own.
//
// Every function queued on the runtime's executor is counted from the moment it is queued
// until it has run, and so is blocking work and any transfer handed to another thread
// (`busy`): `settle` waits until nothing is ready, which is how tests wait instead of
// sleeping.
//
// Code running on the runtime's threads (its workers, its blocking pool, its own threads)
// finds it with `Runtime::here()`: `run_blocking`, `sleep_for` and `call_after` do.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace zel::lib {

namespace asio = boost::asio;

class Clock;

struct RuntimeOptions {
    std::shared_ptr<Clock> clock; // the machine's clock when empty
    unsigned workers = 0;         // asynchronous workers; 0: one
    unsigned blocking = 4;        // the most threads of the blocking pool (at least one)
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime whose thread this is (a worker, the blocking pool, one of its own threads),
    // or none.
    static Runtime* current();
    // Whether this thread is an asynchronous worker or an audio lane (of any runtime): a thread
    // whose steps are short and that never waits for the store or a lock held by store work.
    static bool on_async_thread();
    // The same; a call from any other thread is a bug (std::logic_error).
    static Runtime& here();

    asio::any_io_executor executor();
    Clock& clock() const { return *clock_; }
    const std::shared_ptr<Clock>& clock_ptr() const { return clock_; }

    // ---- tasks ----

    // Starts a task in the application's task group; the orderly end waits for the group to
    // drain. A task that fails is logged.
    void spawn(asio::awaitable<void> task);
    template <class F>
        requires std::invocable<F&>
    void spawn(F make) {
        spawn(call_task(std::move(make)));
    }
    // Tasks of the group still running.
    std::size_t tasks() const;

    // ---- the audio lane ----

    // One loop on a thread of its own ("zel-audio"), made the first time it is asked for and
    // kept until the orderly end, for a recording's real-time path: the mixer's tick, the
    // bridge's audio pump and the room socket that carries the audio. Nothing else runs there,
    // so no store wait, request or long step on the workers holds a frame back. Its work counts
    // as the runtime's (`settle` waits for it as for the workers').
    asio::any_io_executor audio_executor();
    // Starts a task of the application's task group on the audio lane.
    void spawn_audio(asio::awaitable<void> task);

    // The root cancellation: long-lived tasks (loops, sockets, watchers) end when it is
    // requested; `sleep_for` returns early then, so a loop sees it at its next turn.
    std::stop_token root_stop() const { return root_.get_token(); }
    bool stopping() const { return root_.stop_requested(); }
    // Requests the root cancellation alone (the first step of `shutdown`).
    void request_stop() { root_.request_stop(); }

    // ---- threads ----

    // Runs `task` on a thread of its own (named `name`, at most 15 characters), away from the
    // shared workers: for real-time loops such as the capture channels. The thread ends with the
    // task; the orderly end joins it.
    void spawn_on_own_thread(asio::awaitable<void> task, const char* name);
    // Runs `body` on a thread of its own; the orderly end requests its stop and joins it.
    void start_thread(const char* name, std::function<void(std::stop_token)> body);
    // Collects the exit of a program this application started and does not wait for
    // itself (a browser, a desktop program), on the runtime's reaper thread.
    void reap(pid_t pid);

    // ---- work ----

    // The blocking pool's executor: a function given to it runs on one of the pool's threads,
    // the next thread being started when every one started so far is busy (up to the pool's
    // size; then the function waits its turn).
    asio::any_io_executor blocking_executor();
    // On a thread of the blocking pool: the function it runs has done its work, and what is
    // left (handing the result back) does not block. The pool counts the thread free from
    // here, so work that the result's waiter queues next goes to this thread rather than
    // starting another.
    static void blocking_work_done() noexcept;

    // Counts work in flight outside the runtime's queue (a blocking call, a transfer on
    // another thread) until the hold is dropped. Drop it only after the completion has been
    // queued on the runtime, so `settle` never sees a gap.
    class Busy {
    public:
        Busy() = default;
        explicit Busy(Runtime* runtime);
        Busy(Busy&& other) noexcept : runtime_(std::exchange(other.runtime_, nullptr)) {}
        Busy& operator=(Busy&& other) noexcept;
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        ~Busy() { release(); }
        void release();

    private:
        Runtime* runtime_ = nullptr;
    };
    Busy busy() { return Busy(this); }

    // Runs `fn` on `ex` once `d` has passed on the runtime's clock, or at once when the root
    // cancellation comes first (a wait with a deadline never holds up the application's end).
    // The deadline is registered before this returns (a test may advance a virtual clock right
    // after). It cannot be called off: `fn` checks whether it still matters.
    void call_after(asio::any_io_executor ex, std::chrono::milliseconds d, std::function<void()> fn);

    // ---- tests ----

    // Runs until the queue, the blocking work and the due timers of the virtual clock have
    // nothing ready: everything a step started and that does not wait on the outside world
    // (a socket, a real timer, another thread) has happened. False when that did not come
    // within `limit` (a bug: something keeps itself busy).
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // ---- the orderly end ----

    // The root cancellation; then waits until the task group has drained (at most `limit`,
    // after which what is left is logged and abandoned); then stops the workers and joins
    // them, the blocking pool, every thread the runtime started and the reaper. Called once;
    // later calls do nothing.
    void shutdown(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // After `shutdown`: frees what the stopped tasks still held (their frames and handlers).
    void release();
    // Threads the runtime started and has not joined yet (workers, the blocking pool's,
    // own threads, the reaper).
    std::size_t live_threads() const;
    // Threads of the blocking pool started so far (none until blocking work first came).
    std::size_t blocking_threads() const;

    // The blocking pool (runtime.cpp).
    class BlockingPool;

    // For the executor and the runtime's own threads: one function queued or running, until
    // `end_work`; and the runtime this thread works for, while a `Scope` lives.
    void begin_work() noexcept;
    void end_work() noexcept;
    class Scope {
    public:
        explicit Scope(Runtime* runtime) noexcept;
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Runtime* previous_;
    };

private:
    template <class F>
    static asio::awaitable<void> call_task(F make) {
        co_await make();
    }

    struct OwnThread;
    struct AudioLane;
    class Reaper;
    void spawn_on(asio::any_io_executor ex, asio::awaitable<void> task);
    struct Deadline;
    void fire_deadlines();
    void task_ended() noexcept;
    bool wait_idle(std::chrono::steady_clock::time_point deadline);
    bool workers_meet(std::chrono::steady_clock::time_point deadline);
    void join_finished_threads();

    std::shared_ptr<Clock> clock_;
    std::stop_source root_;

    // `call_after` deadlines still pending, fired early by the root cancellation.
    std::mutex deadlines_mutex_;
    std::list<std::weak_ptr<Deadline>> deadlines_;
    std::optional<std::stop_callback<std::function<void()>>> on_stop_;

    // What is queued or running (functions on the executor, holds of `busy`).
    std::atomic<std::size_t> work_{0};
    std::atomic<std::uint64_t> work_started_{0};
    std::atomic<std::size_t> idle_waiters_{0};
    std::atomic<std::size_t> tasks_{0};
    mutable std::mutex idle_mutex_;
    std::condition_variable idle_;

    std::unique_ptr<asio::io_context> io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::unique_ptr<BlockingPool> blocking_;
    std::vector<std::thread> workers_;

    mutable std::mutex threads_mutex_;
    std::list<std::shared_ptr<OwnThread>> threads_;
    std::unique_ptr<AudioLane> audio_; // under `threads_mutex_`
    std::unique_ptr<Reaper> reaper_;
    std::atomic<bool> shut_down_{false};
};

// An executor that queues every function on `Inner` through `Count::execute`, which counts it
// against its owner (a `Count::Owner`) from the moment it is queued until it has run (or is
// dropped unrun). Properties are queried, required and preferred through to `Inner`; what that
// gives is counted the same way.
template <class Inner, class Count>
class CountedExecutor {
public:
    using Owner = typename Count::Owner;

    CountedExecutor(Inner inner, Owner* owner) noexcept : inner_(std::move(inner)), owner_(owner) {}

    template <class F>
    void execute(F f) const {
        Count::execute(inner_, owner_, std::move(f));
    }

    template <class P>
    auto query(const P& p) const noexcept(noexcept(asio::query(std::declval<const Inner&>(), p)))
        -> decltype(asio::query(std::declval<const Inner&>(), p)) {
        return asio::query(inner_, p);
    }
    template <class P>
    auto require(const P& p) const
        -> CountedExecutor<std::decay_t<decltype(asio::require(std::declval<const Inner&>(), p))>, Count> {
        return {asio::require(inner_, p), owner_};
    }
    template <class P>
    auto prefer(const P& p) const
        -> CountedExecutor<std::decay_t<decltype(asio::prefer(std::declval<const Inner&>(), p))>, Count> {
        return {asio::prefer(inner_, p), owner_};
    }

    friend bool operator==(const CountedExecutor& a, const CountedExecutor& b) noexcept {
        return a.inner_ == b.inner_ && a.owner_ == b.owner_;
    }
    friend bool operator!=(const CountedExecutor& a, const CountedExecutor& b) noexcept { return !(a == b); }

private:
    Inner inner_;
    Owner* owner_;
};

// How the runtime's executor counts: every function is the runtime's work from the moment it is
// queued until it has run, and runs as the runtime's own.
struct RuntimeCount {
    using Owner = Runtime;

    template <class Inner, class F>
    static void execute(const Inner& inner, Runtime* runtime, F f) {
        runtime->begin_work();
        inner.execute(Queued<std::decay_t<F>>(std::move(f), runtime));
    }

private:
    // A queued function: counted until it has run, or until it is dropped unrun.
    template <class F>
    class Queued {
    public:
        Queued(F f, Runtime* runtime) : f_(std::move(f)), runtime_(runtime) {}
        Queued(Queued&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
            : f_(std::move(other.f_)), runtime_(std::exchange(other.runtime_, nullptr)) {}
        Queued(const Queued&) = delete;
        Queued& operator=(const Queued&) = delete;
        Queued& operator=(Queued&&) = delete;
        ~Queued() {
            if (runtime_) runtime_->end_work();
        }
        void operator()() {
            Runtime::Scope scope(runtime_);
            std::move(f_)();
        }

    private:
        F f_;
        Runtime* runtime_;
    };
};

// The runtime's executor: the io_context's, counted by the runtime.
template <class Inner>
using TrackedExecutor = CountedExecutor<Inner, RuntimeCount>;

// Runs `fn` on the current runtime's blocking pool and resumes the awaiting coroutine on its
// own executor with the result (or the exception `fn` threw).
template <class F>
auto run_blocking(F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    Runtime& runtime = Runtime::here();
    auto hold = runtime.busy();
    if constexpr (std::is_void_v<R>) {
        co_await asio::co_spawn(
            runtime.blocking_executor(),
            [&fn, &runtime]() -> asio::awaitable<void> {
                Runtime::Scope scope(&runtime);
                fn();
                Runtime::blocking_work_done();
                co_return;
            },
            asio::use_awaitable);
    } else {
        // Wrapped so results without a default constructor pass through too.
        auto out = co_await asio::co_spawn(
            runtime.blocking_executor(),
            [&fn, &runtime]() -> asio::awaitable<std::optional<R>> {
                Runtime::Scope scope(&runtime);
                std::optional<R> result(fn());
                Runtime::blocking_work_done();
                co_return result;
            },
            asio::use_awaitable);
        co_return std::move(*out);
    }
}

// Waits `d` on the current runtime's clock: a steady timer on the machine's clock, the test's
// own schedule on a virtual clock. Returns at once when the root cancellation is requested.
asio::awaitable<void> sleep_for(std::chrono::milliseconds d);

// The text of a caught exception ("desconhecida" when it is not a `std::exception`), valid on
// this thread until the next call.
const char* what_of(const std::exception_ptr& error);

// `Runtime::call_after` on the current runtime.
void call_after(asio::any_io_executor ex, std::chrono::milliseconds d, std::function<void()> fn);

} // namespace zel::lib
