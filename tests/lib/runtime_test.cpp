// The application's runtime: what `settle` waits for, its task group and the orderly end
// (tasks drained, every thread joined, state let go), deadlines at the end, and the programs
// it reaps.
#include "lib/channel.hpp"
#include "lib/process.hpp"
#include "support/app.hpp"
#include "support/threads_started.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace zel::test {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

using Runtime = AppFixture;

// A chain of work: a task that starts another, which waits for blocking work and then for the
// clock. `settle` returns once the chain reached the clock and not before; the clock's step
// runs the rest.
TEST_F(Runtime, SettleWaitsForTheWholeChainUpToTheClock) {
    std::atomic<int> step{0};
    app.spawn([&, a = app]() -> asio::awaitable<void> {
        step = 1;
        a.spawn([&]() -> asio::awaitable<void> {
            co_await lib::run_blocking([&] { step = 2; });
            co_await lib::sleep_for(5s);
            step = 3;
        });
        co_return;
    });
    settle();
    EXPECT_EQ(step.load(), 2);
    EXPECT_EQ(clock->pending(), 1u);
    advance(4999ms);
    EXPECT_EQ(step.load(), 2);
    advance(1ms);
    EXPECT_EQ(step.load(), 3);
    EXPECT_EQ(app.runtime().tasks(), 0u);
}

asio::awaitable<void> tick_until_the_end(std::atomic<int>& ticks, lib::AppHandle app) {
    while (!app.stopping()) {
        co_await lib::sleep_for(20ms);
        ++ticks;
    }
}

// Work on a thread of the runtime's own (the audio loops) counts too.
TEST_F(Runtime, SettleWaitsForTheTicksOfAnOwnThread) {
    std::atomic<int> ticks{0};
    app.runtime().spawn_on_own_thread(tick_until_the_end(ticks, app), "zel-teste");
    for (int i = 1; i <= 5; ++i) {
        advance(20ms);
        EXPECT_EQ(ticks.load(), i);
    }
    end(); // the thread counts into this test's frame: it ends here
    EXPECT_EQ(app.runtime().live_threads(), 0u);
}

// The code of an application finds its runtime on every thread it runs on, and nowhere else.
TEST_F(Runtime, EveryThreadOfTheApplicationKnowsItsRuntime) {
    EXPECT_EQ(lib::Runtime::current(), nullptr);
    EXPECT_THROW(lib::Runtime::here(), std::logic_error);
    auto* mine = &app.runtime();
    auto where = run([]() -> asio::awaitable<std::vector<lib::Runtime*>> {
        std::vector<lib::Runtime*> seen{lib::Runtime::current()};
        seen.push_back(co_await lib::run_blocking([] { return lib::Runtime::current(); }));
        co_return seen;
    }());
    EXPECT_EQ(where, (std::vector<lib::Runtime*>{mine, mine}));
    std::promise<lib::Runtime*> on_thread;
    app.runtime().start_thread("zel-teste", [&](std::stop_token) { on_thread.set_value(lib::Runtime::current()); });
    EXPECT_EQ(on_thread.get_future().get(), mine);
}

// Threads are made once and reused: the blocking pool starts none until blocking work comes;
// calls one after another keep to one thread, calls at once to the pool's size at most, and
// later calls start none. (The worker runs from the start.)
TEST_F(Runtime, BlockingWorkReusesThePoolsThreadsAndStartsNoneOfItsOwn) {
    const auto before = threads_started();
    EXPECT_EQ(app.runtime().blocking_threads(), 0u);
    EXPECT_EQ(app.runtime().live_threads(), 1u);
    run([]() -> asio::awaitable<void> {
        for (int i = 0; i < 200; ++i) co_await lib::run_blocking([] {});
    }());
    EXPECT_EQ(app.runtime().blocking_threads(), 1u);
    // Eight at once, each waiting until all have started or the pool is full.
    std::atomic<int> inside{0};
    for (int i = 0; i < 8; ++i)
        app.spawn([&]() -> asio::awaitable<void> {
            co_await lib::run_blocking([&] {
                ++inside;
                eventually([&] { return inside.load() >= 4; });
            });
        });
    settle();
    EXPECT_EQ(app.runtime().blocking_threads(), 4u);
    const auto grown = threads_started();
    for (int round = 0; round < 50; ++round)
        app.spawn([]() -> asio::awaitable<void> { co_await lib::run_blocking([] {}); });
    settle();
    if (!before) GTEST_SKIP() << "sanitizer builds count no threads";
    EXPECT_EQ(*grown - *before, 4u);
    EXPECT_EQ(*threads_started(), *grown);
}

struct Tracked {
    std::atomic<bool>* destroyed;
    ~Tracked() { *destroyed = true; }
};

// The orderly end: tasks that wait on the clock or on a channel nobody closes end at the root
// cancellation, a deadline far away fires at once, threads see their stop and are joined,
// and the state objects are let go.
TEST(RuntimeEnd, TasksDrainThreadsAreJoinedAndStateIsLetGo) {
    TestApp t;
    std::atomic<int> ended{0};
    std::atomic<bool> deadline_ran{false}, state_gone{false}, thread_saw_stop{false};
    auto [tx, rx] = lib::channel<int>(1);
    t.app.spawn([&, a = t.app]() -> asio::awaitable<void> {
        co_await lib::sleep_for(std::chrono::hours(1));
        if (a.stopping()) ++ended;
    });
    t.app.spawn([&, a = t.app, rx = std::move(rx)]() mutable -> asio::awaitable<void> {
        lib::Ending ending(a.runtime().root_stop());
        co_await lib::ready_any(rx, ending.receiver());
        if (ending.ended()) ++ended;
    });
    t.app.runtime().call_after(t.app.runtime().executor(), std::chrono::hours(1), [&] { deadline_ran = true; });
    t.app.runtime().start_thread("zel-teste", [&](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::yield();
        thread_saw_stop = true;
    });
    t.app.manage(std::shared_ptr<Tracked>(new Tracked{&state_gone}));
    t.settle();
    EXPECT_EQ(t.app.runtime().tasks(), 2u);
    EXPECT_FALSE(deadline_ran.load());

    t.end();
    EXPECT_EQ(ended.load(), 2);
    EXPECT_TRUE(deadline_ran.load());
    EXPECT_TRUE(thread_saw_stop.load());
    EXPECT_TRUE(state_gone.load());
    EXPECT_EQ(t.app.runtime().tasks(), 0u);
    EXPECT_EQ(t.app.runtime().live_threads(), 0u);
    EXPECT_FALSE(t.app.try_state<Tracked>());
    t.end(); // a second end does nothing
}

// A program the application started and left running is reaped when it ends, without a
// thread of its own.
TEST(RuntimeEnd, ProgramsLeftRunningAreReaped) {
    TestApp t;
    lib::Spawn s;
    s.argv = {"/bin/sh", "-c", "exit 3"};
    auto pid = lib::spawn(s);
    ASSERT_TRUE(pid);
    t.app.runtime().reap(*pid);
    // A zombie still answers a signal; a reaped process does not exist any more.
    EXPECT_TRUE(eventually([&] { return ::kill(*pid, 0) == -1 && errno == ESRCH; }));
    t.end();
    EXPECT_EQ(t.app.runtime().live_threads(), 0u);
}

} // namespace
} // namespace zel::test
