#pragma once
// What a capture stream's data callback does with each block the device delivers: count it,
// raise the channel's level and, when the channel has a consumer, turn the block into 16-bit
// mono samples at the consumer's rate and offer them to its queue without waiting.
//
// Runs on the device layer's thread: atomics and the queue's non-blocking offer only; its
// buffers and the blocks it hands on are made when the stream opens, so a delivery allocates
// nothing, provided the consumer polls its queue (the mixer) or made it a real-time channel
// (`lib::Wakes::real_time`): a queued wake of a waiting consumer would allocate here.
#include "audio/block.hpp"
#include "audio/convert.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zel::audio {

struct StreamFormat;

// Shared by a channel's thread and every stream it opens.
struct ChannelCounters {
    std::atomic<std::uint32_t> level{0}; // a float: the largest block peak since the last tick
    std::atomic<std::uint64_t> deliveries{0};
    std::atomic<bool> error{false};
    // The deliveries count when the error came: only blocks after it clear the error.
    std::atomic<std::uint64_t> deliveries_at_error{0};

    // What the stream's error callback does (after logging).
    void raise_error() noexcept {
        deliveries_at_error.store(deliveries.load(std::memory_order_acquire), std::memory_order_relaxed);
        error.store(true, std::memory_order_release);
    }
};

// The consumer of a channel: its queue (64 blocks for the mixer and the dictation), the rate
// it wants and the gain to apply.
struct Sink {
    BlockSender sender;
    std::uint32_t rate = 0;
    float gain = 1.0f;
};

class Feed {
public:
    // `format` must be F32, I16 or U16.
    Feed(std::shared_ptr<ChannelCounters> counters, const StreamFormat& format, const std::optional<Sink>& sink);
    ~Feed(); // logs the blocks the queue refused, if any
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;

    // One block of interleaved samples in the stream's format.
    void on_block(const void* data, std::size_t samples) noexcept;

    std::uint32_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    // Blocks the pool had to allocate because every one it made was still in use.
    std::uint64_t pool_misses() const noexcept { return pool_ ? pool_->misses() : 0; }
    // True once, after the queue first refused a block (the channel thread logs it).
    bool take_first_drop() noexcept { return first_drop_.exchange(false, std::memory_order_relaxed); }

private:
    template <class S>
    void on_samples(std::span<const S> samples) noexcept;
    template <class S>
    void send_chunk(std::span<const S> chunk) noexcept;

    std::shared_ptr<ChannelCounters> counters_;
    SampleFormat format_;
    BlockSender sender_;
    std::optional<Converter> converter_; // only with a consumer
    std::shared_ptr<BlockPool> pool_;     // likewise
    std::atomic<std::uint32_t> dropped_{0};
    std::atomic<bool> first_drop_{false};
    bool ever_dropped_ = false;
};

} // namespace zel::audio
