/*
 * Carries audio blocks from several producer threads to one coroutine without locks on the sending
 * side. A sender claims a slot by advancing `enqueue`, copies its samples and publishes the slot
 * through its sequence number; the receiver reads slots in order with `dequeue` and hands each
 * back for the next lap. An eventfd wakes the receiver, written when it has announced that it
 * waits or when the last sender goes. The shared state lives until both ends have let go.
 */
#include "audio/block_queue.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace zel::audio {

namespace detail {

// A bounded multi-producer queue of fixed slots (sequence numbers per slot), one consumer.
// The consumer sleeps on an eventfd that a producer writes only while the consumer waits.
struct BlockQueueState {
    // With capacity 4, slot 1 starts at sequence 1, which means free for position 1. A push there
    // stores 2 (filled), and the pop stores 1 + 4 = 5, free for position 5 on the next lap. A push
    // at position 5 before that pop sees 2, a difference of -3, and reports full.
    struct Slot {
        std::atomic<std::size_t> sequence{0};
        std::size_t size = 0;
    };

    BlockQueueState(std::size_t capacity, std::size_t slot_samples)
        : capacity(capacity), slot_samples(slot_samples), slots(capacity), samples(capacity * slot_samples) {
        for (std::size_t i = 0; i < capacity; ++i) slots[i].sequence.store(i, std::memory_order_relaxed);
        wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_fd < 0) throw std::runtime_error("eventfd");
    }
    ~BlockQueueState() { ::close(wake_fd); }

    // The block must fit `slot_samples`, which `try_send` sees to; a longer one would run into the
    // next slot.
    bool push(std::span<const std::int16_t> block) noexcept {
        std::size_t pos = enqueue.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;) {
            slot = &slots[pos % capacity];
            const std::size_t seq = slot->sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (enqueue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
            } else if (diff < 0) {
                return false; // full
            } else {
                pos = enqueue.load(std::memory_order_relaxed);
            }
        }
        std::memcpy(samples.data() + (pos % capacity) * slot_samples, block.data(), block.size_bytes());
        slot->size = block.size();
        // Release makes the samples and the size visible to the receiver before the slot counts as
        // filled.
        slot->sequence.store(pos + 1, std::memory_order_release);
        return true;
    }

    // A slot claimed but not yet published holds back the later ones, which keeps blocks in the
    // order they were claimed.
    bool has_block() const noexcept {
        const Slot& slot = slots[dequeue % capacity];
        return slot.sequence.load(std::memory_order_acquire) == dequeue + 1;
    }

    bool pop(std::vector<std::int16_t>& out) {
        if (!has_block()) return false;
        Slot& slot = slots[dequeue % capacity];
        const std::int16_t* data = samples.data() + (dequeue % capacity) * slot_samples;
        out.insert(out.end(), data, data + slot.size);
        // Handed back only after the copy: from here on a producer may overwrite the samples.
        slot.sequence.store(dequeue + capacity, std::memory_order_release);
        ++dequeue;
        return true;
    }

    void wake() noexcept {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    }

    const std::size_t capacity;
    const std::size_t slot_samples;
    std::vector<Slot> slots;
    std::vector<std::int16_t> samples;
    std::atomic<std::size_t> enqueue{0};
    std::size_t dequeue = 0; // the receiver's alone
    std::atomic<int> senders{0};
    std::atomic<bool> receiver_alive{true};
    std::atomic<bool> receiver_waiting{false};
    int wake_fd = -1;
};

} // namespace detail

// ---- sender ----

BlockSender::BlockSender(std::shared_ptr<detail::BlockQueueState> state) noexcept : state_(std::move(state)) {
    if (state_) state_->senders.fetch_add(1, std::memory_order_relaxed);
}

BlockSender::BlockSender(const BlockSender& other) noexcept : BlockSender(other.state_) {}

// The count stays as it is: the moved-from sender is left empty and releases nothing.
BlockSender::BlockSender(BlockSender&& other) noexcept : state_(std::move(other.state_)) {}

BlockSender& BlockSender::operator=(BlockSender other) noexcept {
    reset();
    state_ = std::move(other.state_);
    return *this;
}

BlockSender::~BlockSender() { reset(); }

void BlockSender::reset() noexcept {
    if (!state_) return;
    // The last release wakes without looking at `receiver_waiting`, and does so before `state_`
    // goes, since the eventfd lives in it.
    if (state_->senders.fetch_sub(1, std::memory_order_acq_rel) == 1) state_->wake();
    state_.reset();
}

std::size_t BlockSender::slot_samples() const noexcept { return state_ ? state_->slot_samples : 0; }

bool BlockSender::try_send(std::span<const std::int16_t> samples) noexcept {
    if (!state_ || !state_->receiver_alive.load(std::memory_order_acquire)) return false;
    bool all = true;
    while (!samples.empty()) {
        // Example: 700 samples with slots of 320 go as 320, 320 and 60; if the third finds no
        // slot, the first two stay queued and the answer is false.
        const auto n = std::min(samples.size(), state_->slot_samples);
        if (!state_->push(samples.first(n))) {
            all = false;
            break;
        }
        samples = samples.subspan(n);
    }
    // Also done after a partial send. The exchange clears the flag, so further offers do not write
    // to the eventfd until the receiver waits again.
    if (state_->receiver_waiting.exchange(false, std::memory_order_seq_cst)) state_->wake();
    return all;
}

// ---- receiver ----

struct BlockReceiver::Waiter {
    boost::asio::posix::stream_descriptor descriptor;
};

BlockReceiver::BlockReceiver(std::shared_ptr<detail::BlockQueueState> state, std::unique_ptr<Waiter> waiter)
    : state_(std::move(state)), waiter_(std::move(waiter)) {}

BlockReceiver::BlockReceiver(BlockReceiver&&) noexcept = default;
BlockReceiver& BlockReceiver::operator=(BlockReceiver&& other) noexcept {
    if (this != &other) {
        if (state_) state_->receiver_alive.store(false, std::memory_order_release);
        state_ = std::move(other.state_);
        waiter_ = std::move(other.waiter_);
    }
    return *this;
}

BlockReceiver::~BlockReceiver() {
    if (state_) state_->receiver_alive.store(false, std::memory_order_release);
}

bool BlockReceiver::try_receive(std::vector<std::int16_t>& out) { return state_ && state_->pop(out); }

bool BlockReceiver::closed() const noexcept {
    // The count is read first: once it is zero no push can follow, so an empty queue is then
    // final.
    return !state_ || (state_->senders.load(std::memory_order_acquire) == 0 && !state_->has_block());
}

boost::asio::awaitable<bool> BlockReceiver::ready() {
    for (;;) {
        if (state_->has_block()) co_return true;
        // The last sender may have pushed between the two checks, so the queue is looked at once
        // more.
        if (state_->senders.load(std::memory_order_acquire) == 0) co_return state_->has_block();
        state_->receiver_waiting.store(true, std::memory_order_seq_cst);
        // A block (or the last release) may have come in between: look again before sleeping.
        if (state_->has_block() || state_->senders.load(std::memory_order_seq_cst) == 0) {
            state_->receiver_waiting.store(false, std::memory_order_relaxed);
            continue;
        }
        co_await waiter_->descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                                                boost::asio::use_awaitable);
        // Reading sets the eventfd back to zero; otherwise the next wait would return at once.
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(state_->wake_fd, &count, sizeof count);
    }
}

boost::asio::awaitable<std::optional<std::vector<std::int16_t>>> BlockReceiver::receive() {
    if (!co_await ready()) co_return std::nullopt;
    std::vector<std::int16_t> block;
    try_receive(block);
    co_return block;
}

std::pair<BlockSender, BlockReceiver> make_block_queue(const boost::asio::any_io_executor& executor,
                                                       std::size_t capacity, std::size_t slot_samples) {
    auto state = std::make_shared<detail::BlockQueueState>(std::max<std::size_t>(capacity, 1),
                                                           std::max<std::size_t>(slot_samples, 1));
    // A duplicate, because the descriptor object closes what it holds while senders may still
    // write to `wake_fd`.
    const int fd = ::fcntl(state->wake_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("eventfd");
    auto waiter = std::make_unique<BlockReceiver::Waiter>(
        BlockReceiver::Waiter{boost::asio::posix::stream_descriptor(executor, fd)});
    BlockSender sender(state);
    return {std::move(sender), BlockReceiver(std::move(state), std::move(waiter))};
}

} // namespace zel::audio
