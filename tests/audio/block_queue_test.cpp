/*
 * Checks a bounded queue that carries blocks of 16-bit samples from copyable senders to one
 * receiver. Offers return at once, refused when the slots are full, and the receiver appends what
 * it takes to the caller's vector. The queue closes when the last sender is gone and the stored
 * blocks are drained, which also ends the receiver's wait. The first three tests do not run the
 * io_context; the last runs it on its own thread beside two producers.
 */
#include "audio/block_queue.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <thread>

using namespace zel::audio;
namespace asio = boost::asio;

namespace {
std::vector<std::int16_t> block(std::initializer_list<std::int16_t> s) { return s; }
} // namespace

TEST(BlockQueue, OffersNeverWaitAndRefuseWhenFull) {
    asio::io_context io;
    auto [tx, rx] = make_block_queue(io.get_executor(), 2, 4);
    EXPECT_TRUE(tx.try_send(block({1, 2})));
    EXPECT_TRUE(tx.try_send(block({3})));
    EXPECT_FALSE(tx.try_send(block({4}))); // two slots, both taken
    EXPECT_TRUE(tx.try_send({}));          // nothing to send is never refused

    std::vector<std::int16_t> got;
    EXPECT_TRUE(rx.try_receive(got));
    EXPECT_EQ(got, block({1, 2}));
    EXPECT_TRUE(tx.try_send(block({5}))); // a slot is free again
    EXPECT_TRUE(rx.try_receive(got));
    EXPECT_TRUE(rx.try_receive(got));
    EXPECT_EQ(got, block({1, 2, 3, 5})); // appended, in order
    EXPECT_FALSE(rx.try_receive(got));
}

TEST(BlockQueue, LongBlocksTakeSeveralSlotsInOrder) {
    asio::io_context io;
    auto [tx, rx] = make_block_queue(io.get_executor(), 3, 2);
    // At two samples a slot this makes 1 2, 3 4 and 5, which takes all three slots.
    EXPECT_TRUE(tx.try_send(block({1, 2, 3, 4, 5})));
    EXPECT_FALSE(tx.try_send(block({6, 7, 8}))); // one slot left: 6 and 7 go, 8 is dropped
    std::vector<std::int16_t> got;
    while (rx.try_receive(got)) {
    }
    EXPECT_EQ(got, block({1, 2, 3, 4, 5}));
}

TEST(BlockQueue, ClosesWhenTheLastSenderGoesAndRefusesWithoutReceiver) {
    asio::io_context io;
    auto [tx, rx] = make_block_queue(io.get_executor(), 4, 8);
    auto clone = tx;
    EXPECT_TRUE(tx.try_send(block({7})));
    tx.reset();
    EXPECT_FALSE(rx.closed()); // a clone still holds it
    clone.reset();
    EXPECT_FALSE(rx.closed()); // closed only once drained
    std::vector<std::int16_t> got;
    EXPECT_TRUE(rx.try_receive(got));
    EXPECT_TRUE(rx.closed());

    auto [tx2, rx2] = make_block_queue(io.get_executor(), 4, 8);
    { auto gone = std::move(rx2); }
    EXPECT_FALSE(tx2.try_send(block({1})));
    EXPECT_FALSE(BlockSender{}.try_send(block({1})));
}

TEST(BlockQueue, TheReceiverWaitsForBlocksFromOtherThreadsAndForTheClose) {
    asio::io_context io;
    auto [tx, rx] = make_block_queue(io.get_executor(), 64, 16);
    std::vector<std::int16_t> got;
    bool finished = false;
    asio::co_spawn(
        io,
        [&rx = rx, &got, &finished]() -> asio::awaitable<void> {
            while (co_await rx.ready()) rx.try_receive(got);
            finished = true;
        },
        asio::detached);
    std::thread producers[2];
    for (int p = 0; p < 2; ++p) {
        // Each thread owns a copy of the sender. Producer 0 sends 0 to 499 and producer 1 sends
        // 1000 to 1499, so a value tells its origin.
        producers[p] = std::thread([tx = tx, p]() mutable {
            for (std::int16_t i = 0; i < 500; ++i) {
                const std::int16_t sample = static_cast<std::int16_t>(p * 1000 + i);
                while (!tx.try_send(std::span(&sample, 1))) std::this_thread::yield();
            }
        });
    }
    // The copies were made as the threads were created, so this one can go. Were it kept, the
    // queue would not close, ready() would wait on and runner would not end.
    tx.reset();
    std::thread runner([&] { io.run(); });
    for (auto& t : producers) t.join();
    runner.join(); // ends once the receiver saw the queue closed
    EXPECT_TRUE(finished);
    ASSERT_EQ(got.size(), 1000u);
    // Each producer's samples arrive in its own order.
    std::int16_t next[2] = {0, 1000};
    for (auto s : got) {
        int p = s >= 1000 ? 1 : 0;
        EXPECT_EQ(s, next[p]++);
    }
}
