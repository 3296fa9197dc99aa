// Bounded channels: room, closing from either end, waiting sends with and without a limit,
// and waiting on several receivers.
#include "lib/channel.hpp"
#include "support/app.hpp"
#include "support/thread_allocations.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <numeric>
#include <optional>
#include <thread>

namespace zel::lib {
namespace {

using namespace std::chrono_literals;

// Each test's own application: the tasks run on it, the waits follow its virtual clock.
class Channel : public test::AppFixture {
protected:
    template <class T>
    T finish(std::future<T>& f) {
        if (f.wait_for(test::hang_limit(60s)) != std::future_status::ready) {
            ADD_FAILURE() << "a task did not end";
            std::abort();
        }
        return f.get();
    }
    // Whether the task has answered once everything the application could do has run.
    template <class T>
    bool settles(std::future<T>& f) {
        settle();
        return f.wait_for(0s) == std::future_status::ready;
    }
};

TEST_F(Channel, TrySendFillsThenRefusesAndReceiverDrainsInOrder) {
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

TEST_F(Channel, TheLastSenderGoneEndsTheReceiverAfterWhatIsQueued) {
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

TEST_F(Channel, AWaitingReceiverWakesForAnItemAndForTheEnd) {
    auto [tx, rx] = channel<int>(1);
    auto f = start([](Receiver<int> r) -> asio::awaitable<std::vector<int>> {
        std::vector<int> got;
        while (auto v = co_await r.receive()) got.push_back(*v);
        co_return got;
    }(std::move(rx)));
    EXPECT_FALSE(settles(f)); // it waits for an item
    ASSERT_EQ(tx.try_send(1), SendStatus::sent);
    std::thread later([t = std::move(tx)]() mutable {
        while (t.try_send(2) == SendStatus::full) std::this_thread::yield();
        t.reset();
    });
    EXPECT_EQ(finish(f), (std::vector<int>{1, 2}));
    later.join();
}

TEST_F(Channel, TheReceiverGoneClosesEverySend) {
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

TEST_F(Channel, AWaitingSendKeepsItsPlaceAndItsItem) {
    auto [tx, rx] = channel<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::sent);
    auto waiting = start(tx.send_for(2, 10s));
    EXPECT_FALSE(settles(waiting));
    EXPECT_EQ(tx.try_send(3), SendStatus::full); // the waiting send comes first
    EXPECT_EQ(rx.try_receive(), 1);
    EXPECT_EQ(finish(waiting), SendStatus::sent);
    EXPECT_EQ(rx.try_receive(), 2);
}

TEST_F(Channel, ALimitedSendGivesUpOnTheClockAndDropsItsItem) {
    auto [tx, rx] = channel<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::sent);
    auto waiting = start(tx.send_for(2, 500ms));
    advance(499ms);
    EXPECT_FALSE(settles(waiting));
    advance(1ms);
    EXPECT_EQ(finish(waiting), SendStatus::full);
    EXPECT_EQ(rx.try_receive(), 1);
    EXPECT_EQ(rx.try_receive(), std::nullopt); // the item that waited is gone
}

TEST_F(Channel, TheApplicationsEndEndsAWaitWithALimitAndAnEnding) {
    auto [tx, rx] = channel<int>(1);
    ASSERT_EQ(tx.try_send(1), SendStatus::sent);
    auto waiting = start(tx.send_for(2, 3600s)); // a virtual hour nobody moves
    auto [other_tx, other_rx] = channel<int>(1);
    auto ended = start([](Receiver<int> input, std::stop_token stop) -> asio::awaitable<bool> {
        Ending ending(std::move(stop));
        co_await ready_any(input, ending.receiver());
        co_return ending.ended();
    }(std::move(other_rx), app.runtime().root_stop()));
    EXPECT_FALSE(settles(waiting));
    EXPECT_FALSE(settles(ended));
    app.runtime().request_stop();
    EXPECT_EQ(finish(waiting), SendStatus::full);
    EXPECT_TRUE(finish(ended));
    EXPECT_EQ(other_tx.try_send(5), SendStatus::closed);
}

TEST_F(Channel, ReadyAnyWakesForWhicheverReceiverGetsSomething) {
    auto [atx, arx] = channel<int>(4);
    auto [btx, brx] = channel<std::string>(4);
    auto f = start([](Receiver<int>& a, Receiver<std::string>& b) -> asio::awaitable<std::string> {
        co_await ready_any(a, b);
        auto s = b.try_receive();
        co_return s.value_or("nada");
    }(arx, brx));
    EXPECT_FALSE(settles(f)); // it waits on both
    ASSERT_EQ(btx.try_send("texto"), SendStatus::sent);
    EXPECT_EQ(finish(f), "texto");
    // A later item on the other receiver wakes nobody left over from that wait.
    EXPECT_EQ(atx.try_send(1), SendStatus::sent);
    EXPECT_EQ(arx.try_receive(), 1);
}

// A receiver that gets an item while the wait is being set up resumes the waiting task at once,
// on another thread, and the task may end there; telling the remaining receivers must not touch
// the ended task's frame (sanitizer builds catch it).
TEST_F(Channel, ReadyAnyRacingASendLeavesTheEndedTaskAlone) {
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

// A real-time channel's sender runs on a thread of its own (a capture callback): its sends wake the waiting receiver on the receiver's executor, make nothing on the
// sender's thread once the receiver waits, and count as the application's work until the
// receiver has them, so `settle` sees no gap.
TEST_F(Channel, ARealTimeSenderWakesTheReceiverWithoutAllocatingOnItsThread) {
    auto [tx, rx] = channel<int>(4, Wakes::real_time);
    std::atomic<int> got{0};
    auto f = start([](Receiver<int> r, std::atomic<int>& count) -> asio::awaitable<std::vector<int>> {
        std::vector<int> all;
        all.reserve(64);
        while (auto v = co_await r.receive()) {
            all.push_back(*v);
            ++count;
        }
        co_return all;
    }(std::move(rx), got));
    EXPECT_FALSE(settles(f)); // the receiver waits
    std::optional<std::uint64_t> made;
    std::thread sender([&, t = std::move(tx)]() mutable {
        const auto before = test::allocations_here();
        for (int i = 0; i < 40; ++i) {
            int item = i;
            while (t.offer(item) != SendStatus::sent) std::this_thread::yield();
            EXPECT_EQ(item, i);
            // Each item is taken before the next: every send finds the receiver waiting.
            while (got.load() <= i) std::this_thread::yield();
        }
        if (before) made = *test::allocations_here() - *before;
        t.reset();
    });
    sender.join();
    std::vector<int> expected(40);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(finish(f), expected);
    if (!made) GTEST_SKIP() << "allocations are not counted in this build";
    EXPECT_EQ(*made, 0u);
}

TEST_F(Channel, ARealTimeSendIsTheApplicationsWorkUntilTheReceiverHasIt) {
    auto [tx, rx] = channel<int>(1, Wakes::real_time);
    auto f = start([](Receiver<int> r) -> asio::awaitable<std::optional<int>> { co_return co_await r.receive(); }(std::move(rx)));
    EXPECT_FALSE(settles(f));
    std::thread([t = std::move(tx)] {
        int item = 5;
        EXPECT_EQ(t.offer(item), SendStatus::sent);
    }).join();
    ASSERT_TRUE(settles(f)); // no gap between the ring and the wake
    EXPECT_EQ(f.get(), 5);
}

// The mixer's send: a task on the receiver's own worker sends under `WakeOnThisThread`, and the
// receiver resumes after it there, without the eventfd. Rings from another thread come in
// between (one may still be on its way when a direct send takes the receiver): nothing is lost
// or reordered and the application still settles.
TEST_F(Channel, ARealTimeSendFromTheReceiversWorkerWakesItDirectly) {
    auto [tx, rx] = channel<int>(4, Wakes::real_time);
    auto f = start([](Receiver<int> r) -> asio::awaitable<std::vector<int>> {
        std::vector<int> all;
        while (auto v = co_await r.receive()) all.push_back(*v);
        co_return all;
    }(std::move(rx)));
    EXPECT_FALSE(settles(f));
    for (int i = 0; i < 20; i += 2) {
        std::thread([t = tx, i] {
            int item = i;
            EXPECT_EQ(t.offer(item), SendStatus::sent);
        }).join();
        auto sent = start([](Sender<int> t, int item) -> asio::awaitable<SendStatus> {
            WakeOnThisThread here;
            co_return t.offer(item);
        }(tx, i + 1));
        EXPECT_EQ(finish(sent), SendStatus::sent);
        EXPECT_FALSE(settles(f)); // both taken; the receiver waits again
    }
    tx.reset();
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(finish(f), expected);
}

} // namespace
} // namespace zel::lib
