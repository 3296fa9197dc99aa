// Bounded channels: room, closing from either end, waiting sends with and without a limit,
// and waiting on several receivers.
#include "lib/channel.hpp"
#include "lib/clock.hpp"
#include "lib/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace zel::lib {
namespace {

using namespace std::chrono_literals;

template <class T>
std::future<T> start(asio::awaitable<T> task) {
    return asio::co_spawn(runtime().executor(), std::move(task), asio::use_future);
}

template <class T>
T finish(std::future<T>& f) {
    if (f.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "a task did not end";
        std::abort();
    }
    return f.get();
}

bool settles(std::future<SendStatus>& f) { return f.wait_for(50ms) == std::future_status::ready; }

void wait_pending(ManualClock& clock, std::size_t n) {
    for (int i = 0; i < 5000 && clock.pending() < n; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GE(clock.pending(), n);
}

TEST(Channel, TrySendFillsThenRefusesAndReceiverDrainsInOrder) {
    auto [tx, rx] = channel<int>(2);
    EXPECT_EQ(tx.try_send(1), SendStatus::sent);
    EXPECT_EQ(tx.try_send(2), SendStatus::sent);
    EXPECT_EQ(tx.try_send(3), SendStatus::full);
    EXPECT_EQ(rx.try_receive(), 1);
    EXPECT_EQ(tx.try_send(4), SendStatus::sent);
    EXPECT_EQ(rx.try_receive(), 2);
    EXPECT_EQ(rx.try_receive(), 4);
    EXPECT_EQ(rx.try_receive(), std::nullopt);
    EXPECT_FALSE(rx.finished());
}

TEST(Channel, TheLastSenderGoneEndsTheReceiverAfterWhatIsQueued) {
    auto [tx, rx] = channel<int>(4);
    auto copy = tx;
    ASSERT_EQ(tx.try_send(7), SendStatus::sent);
    tx.reset();
    EXPECT_FALSE(rx.finished()); // a copy still holds it open
    copy.reset();
    auto f = start([](Receiver<int> r) -> asio::awaitable<std::vector<int>> {
        std::vector<int> got;
        while (auto v = co_await r.receive()) got.push_back(*v);
        co_return got;
    }(std::move(rx)));
    EXPECT_EQ(finish(f), std::vector<int>{7});
}

TEST(Channel, AWaitingReceiverWakesForAnItemAndForTheEnd) {
    auto [tx, rx] = channel<int>(1);
    auto f = start([](Receiver<int> r) -> asio::awaitable<std::vector<int>> {
        std::vector<int> got;
        while (auto v = co_await r.receive()) got.push_back(*v);
        co_return got;
    }(std::move(rx)));
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(tx.try_send(1), SendStatus::sent);
    std::thread later([t = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        while (t.try_send(2) == SendStatus::full) std::this_thread::sleep_for(1ms);
        t.reset();
    });
    EXPECT_EQ(finish(f), (std::vector<int>{1, 2}));
    later.join();
}

TEST(Channel, TheReceiverGoneClosesEverySend) {
    auto [tx, rx] = channel<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::sent);
    auto waiting = start(tx.send_for(2, 10s)); // no room: it waits
    EXPECT_FALSE(settles(waiting));
    rx.reset();
    EXPECT_EQ(finish(waiting), SendStatus::closed);
    EXPECT_EQ(tx.try_send(3), SendStatus::closed);
    auto f = start(tx.send(4));
    EXPECT_FALSE(finish(f));
    EXPECT_TRUE(tx.closed());
}

TEST(Channel, AWaitingSendKeepsItsPlaceAndItsItem) {
    auto [tx, rx] = channel<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::sent);
    auto waiting = start(tx.send_for(2, 10s));
    EXPECT_FALSE(settles(waiting));
    EXPECT_EQ(tx.try_send(3), SendStatus::full); // the waiting send comes first
    EXPECT_EQ(rx.try_receive(), 1);
    EXPECT_EQ(finish(waiting), SendStatus::sent);
    EXPECT_EQ(rx.try_receive(), 2);
}

TEST(Channel, ALimitedSendGivesUpOnTheClockAndDropsItsItem) {
    auto clock = std::make_shared<ManualClock>();
    set_clock(clock);
    auto [tx, rx] = channel<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::sent);
    auto waiting = start(tx.send_for(2, 500ms));
    wait_pending(*clock, 1);
    clock->advance(499ms);
    EXPECT_FALSE(settles(waiting));
    clock->advance(1ms);
    EXPECT_EQ(finish(waiting), SendStatus::full);
    EXPECT_EQ(rx.try_receive(), 1);
    EXPECT_EQ(rx.try_receive(), std::nullopt); // the item that waited is gone
    set_clock(nullptr);
}

TEST(Channel, ReadyAnyWakesForWhicheverReceiverGetsSomething) {
    auto [atx, arx] = channel<int>(4);
    auto [btx, brx] = channel<std::string>(4);
    auto f = start([](Receiver<int>& a, Receiver<std::string>& b) -> asio::awaitable<std::string> {
        co_await ready_any(a, b);
        auto s = b.try_receive();
        co_return s.value_or("nada");
    }(arx, brx));
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(btx.try_send("texto"), SendStatus::sent);
    EXPECT_EQ(finish(f), "texto");
    // A later item on the other receiver wakes nobody left over from that wait.
    EXPECT_EQ(atx.try_send(1), SendStatus::sent);
    EXPECT_EQ(arx.try_receive(), 1);
}

// A receiver that gets an item while the wait is being set up resumes the waiting task at once,
// on another thread, and the task may end there; telling the remaining receivers must not touch
// the ended task's frame (sanitizer builds catch it).
TEST(Channel, ReadyAnyRacingASendLeavesTheEndedTaskAlone) {
    for (int round = 0; round < 1500; ++round) {
        auto [atx, arx] = channel<int>(1);
        auto [btx, brx] = channel<int>(1);
        auto [ctx, crx] = channel<int>(1);
        std::atomic<bool> waiting{false};
        std::thread sender([&waiting, tx = std::move(atx), round]() mutable {
            while (!waiting.load()) std::this_thread::yield();
            (void)tx.try_send(round);
        });
        auto f = start([](Receiver<int> a, Receiver<int> b, Receiver<int> c,
                          std::atomic<bool>& flag) -> asio::awaitable<void> {
            flag = true;
            co_await ready_any(a, b, c);
        }(std::move(arx), std::move(brx), std::move(crx), waiting));
        finish(f);
        sender.join();
    }
}

} // namespace
} // namespace zel::lib
