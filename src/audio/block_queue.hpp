#pragma once
// The bounded queue between a capture channel and its consumer (the recording's mixer, a
// dictation): blocks of 16-bit mono samples, a fixed number of slots allocated when the queue
// is made. A sender's offer never waits, never locks and never allocates, so a device callback
// can make it; the one receiver is an asynchronous task on the runtime.
//
//   auto [sender, receiver] = audio::make_block_queue(co_await this_coro::executor, 64, rate / 5);
//   // producer (any thread):  if (!sender.try_send(samples)) ++dropped;
//   // consumer (a coroutine): while (co_await receiver.ready()) receiver.try_receive(buffer);
//
// The queue closes when the last sender is released: the receiver then drains what is left
// and `ready()` answers false. When the receiver is gone every offer is refused.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zel::audio {

namespace detail {
struct BlockQueueState;
}
class BlockReceiver;

class BlockSender {
public:
    BlockSender() = default; // connected to nothing: every offer is refused
    BlockSender(const BlockSender& other) noexcept;
    BlockSender(BlockSender&& other) noexcept;
    BlockSender& operator=(BlockSender other) noexcept;
    ~BlockSender();

    // Offers one block without waiting. A block longer than a slot takes several slots, in
    // order. False when the queue is full (what did not fit is discarded) or the receiver is
    // gone. An empty block is accepted and sends nothing.
    bool try_send(std::span<const std::int16_t> samples) noexcept;

    // Samples per slot; 0 when connected to nothing.
    std::size_t slot_samples() const noexcept;
    explicit operator bool() const noexcept { return state_ != nullptr; }

    // Lets go of the queue now (the last sender's release closes it).
    void reset() noexcept;

private:
    friend std::pair<BlockSender, BlockReceiver> make_block_queue(const boost::asio::any_io_executor&,
                                                                         std::size_t, std::size_t);
    explicit BlockSender(std::shared_ptr<detail::BlockQueueState> state) noexcept;
    std::shared_ptr<detail::BlockQueueState> state_;
};

class BlockReceiver {
public:
    BlockReceiver(BlockReceiver&&) noexcept;
    BlockReceiver& operator=(BlockReceiver&&) noexcept;
    ~BlockReceiver();

    // The next block, appended to `out`; false when no block is waiting.
    bool try_receive(std::vector<std::int16_t>& out);
    // Waits until a block is waiting (true) or every sender is gone and nothing is left
    // (false). Runs on the executor the queue was made with.
    boost::asio::awaitable<bool> ready();
    // The next block, waiting for it; nothing once the queue is closed and drained.
    boost::asio::awaitable<std::optional<std::vector<std::int16_t>>> receive();

    // Every sender is gone and no block is left.
    bool closed() const noexcept;

private:
    friend std::pair<BlockSender, BlockReceiver> make_block_queue(const boost::asio::any_io_executor&, std::size_t,
                                                                  std::size_t);
    struct Waiter;
    BlockReceiver(std::shared_ptr<detail::BlockQueueState> state, std::unique_ptr<Waiter> waiter);
    std::shared_ptr<detail::BlockQueueState> state_;
    std::unique_ptr<Waiter> waiter_;
};

// A queue of `capacity` slots of `slot_samples` samples each (both at least 1), whose receiver
// waits on `executor`.
std::pair<BlockSender, BlockReceiver> make_block_queue(const boost::asio::any_io_executor& executor,
                                                       std::size_t capacity, std::size_t slot_samples);

} // namespace zel::audio
