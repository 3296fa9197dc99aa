#pragma once
// A block of audio as it travels from the capture channels through the mixer to a socket:
// 16-bit signed mono samples at the consumer's sample rate.
//
// The real-time paths (capture callbacks, the mixer's tick) take their blocks from a pool
// made up front, and a block goes back to its pool when its last holder drops it, on whatever
// thread that is: in steady state no heap allocation happens on those paths.
//
//   auto pool = audio::BlockPool::make(320, 72);    // 72 blocks of up to 320 samples
//   audio::Block b = pool->take();                   // empty, capacity kept
//   b.assign(samples.begin(), samples.end());
//   tx.try_send(std::move(b));                        // the receiver's drop returns it
//
// A block is a vector of samples; blocks built directly (tests, tools) are plain vectors with
// no pool. A copy never belongs to a pool.
#include "lib/channel.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zel::audio {

class BlockPool;

class Block : public std::vector<std::int16_t> {
public:
    using std::vector<std::int16_t>::vector;
    Block() = default;
    Block(std::vector<std::int16_t> samples) : std::vector<std::int16_t>(std::move(samples)) {}
    Block(const Block& other) : std::vector<std::int16_t>(other) {}
    Block(Block&& other) noexcept = default;
    Block& operator=(const Block& other) {
        std::vector<std::int16_t>::operator=(other);
        return *this;
    }
    Block& operator=(Block&& other) noexcept;
    ~Block();

private:
    friend class BlockPool;
    std::shared_ptr<BlockPool> home_;
};

class BlockPool : public std::enable_shared_from_this<BlockPool> {
public:
    // `blocks` buffers of `samples` capacity, allocated now.
    static std::shared_ptr<BlockPool> make(std::size_t samples, std::size_t blocks);

    // An empty block with at least the pool's capacity. When every buffer is out, a new one is
    // allocated (counted in `misses`); it joins the pool when it comes back if there is room.
    Block take();
    std::uint64_t misses() const { return misses_.load(std::memory_order_relaxed); }
    std::size_t idle() const;

    // Takes a buffer back; called by a pooled block's end.
    void give(std::vector<std::int16_t>&& samples) noexcept;

private:
    BlockPool(std::size_t samples, std::size_t blocks);

    std::size_t samples_;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::int16_t>> idle_; // capacity fixed at `blocks`
    std::atomic<std::uint64_t> misses_{0};
};

using BlockSender = lib::Sender<Block>;
using BlockReceiver = lib::Receiver<Block>;

} // namespace zel::audio
