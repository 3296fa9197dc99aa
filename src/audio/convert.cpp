#include "audio/convert.hpp"

#include <bit>

namespace zel::audio {

void raise_level(std::atomic<std::uint32_t>& level, float peak) noexcept {
    auto current = level.load(std::memory_order_relaxed);
    while (peak > std::bit_cast<float>(current) &&
           !level.compare_exchange_weak(current, std::bit_cast<std::uint32_t>(peak), std::memory_order_relaxed)) {
    }
}

float take_level(std::atomic<std::uint32_t>& level) noexcept {
    return std::bit_cast<float>(level.exchange(std::bit_cast<std::uint32_t>(0.0f), std::memory_order_relaxed));
}

} // namespace zel::audio
