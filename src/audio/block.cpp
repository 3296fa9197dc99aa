/*
 * Moves sample buffers between a pool and the blocks that carry them. `take` hands out an idle
 * buffer together with a shared hold on the pool, and the block's end, or a move into it, returns
 * the buffer through `give`. Blocks still out keep the pool alive after its maker drops it.
 */
#include "audio/block.hpp"

namespace zel::audio {

Block& Block::operator=(Block&& other) noexcept {
    if (this == &other) return *this;
    // The old buffer goes back before it is overwritten, or the pool would lose it.
    if (home_) home_->give(std::move(static_cast<std::vector<std::int16_t>&>(*this)));
    std::vector<std::int16_t>::operator=(std::move(other));
    home_ = std::move(other.home_);
    return *this;
}

Block::~Block() {
    if (home_) home_->give(std::move(static_cast<std::vector<std::int16_t>&>(*this)));
}

std::shared_ptr<BlockPool> BlockPool::make(std::size_t samples, std::size_t blocks) {
    return std::shared_ptr<BlockPool>(new BlockPool(samples, blocks));
}

BlockPool::BlockPool(std::size_t samples, std::size_t blocks) : samples_(samples) {
    idle_.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        idle_.emplace_back();
        idle_.back().reserve(samples);
    }
}

Block BlockPool::take() {
    Block block;
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            static_cast<std::vector<std::int16_t>&>(block) = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    // An empty pool left `block` without storage; idle buffers already have the capacity, since
    // `give` turns smaller ones away.
    if (block.capacity() < samples_) {
        misses_.fetch_add(1, std::memory_order_relaxed);
        block.reserve(samples_);
    }
    block.home_ = shared_from_this();
    return block;
}

std::size_t BlockPool::idle() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void BlockPool::give(std::vector<std::int16_t>&& samples) noexcept {
    if (samples.capacity() < samples_) return; // shrunk by its holder: not worth keeping
    samples.clear();
    std::vector<std::int16_t> spare;
    {
        std::lock_guard lock(mutex_);
        // Staying within the reserved capacity keeps `push_back` from allocating in this noexcept
        // path.
        if (idle_.size() < idle_.capacity()) {
            idle_.push_back(std::move(samples));
            return;
        }
        spare = std::move(samples);
    }
    // The pool is full: the extra buffer is freed here, outside the lock.
}

} // namespace zel::audio
