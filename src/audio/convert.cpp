/*
 * Turns a device's sample blocks into a consumer's 16-bit mono and keeps a level that threads
 * share without a lock. Each block passes through float conversion, peak, down-mix or gain, then
 * resampling, in buffers sized once by the constructor.
 */
#include "audio/convert.hpp"

#include <bit>

namespace zel::audio {

Converter::Converter(std::uint16_t channels, std::uint32_t device_rate, std::uint32_t target_rate, float gain)
    : channels_(channels == 0 ? 1 : channels), gain_(gain), resampler_(device_rate, target_rate) {
    // At 48,000 Hz stereo this gives 4,800 frames, so `max_chunk_` is 9,600 samples. The floor of
    // 1 covers rates below 10 Hz.
    const std::size_t frames = std::max<std::uint32_t>(device_rate / 10, 1);
    max_chunk_ = frames * channels_;
    converted_.reserve(max_chunk_);
    mono_.reserve(frames);
    resampler_.reserve(frames);
    out_.reserve(resampler_.max_out(frames));
}

template <class S>
float Converter::convert(std::span<const S> chunk) {
    convert_into(chunk, converted_);
    const float peak = peak_of(std::span<const float>(converted_));
    const std::vector<float>* mono = &converted_;
    if (channels_ >= 2) {
        downmix(converted_, channels_, gain_, mono_);
        mono = &mono_;
    } else if (gain_ != 1.0f) {
        apply_gain(converted_, gain_, mono_);
        mono = &mono_;
    }
    out_.clear();
    resampler_.process(*mono, out_);
    return peak;
}

template float Converter::convert(std::span<const float>);
template float Converter::convert(std::span<const std::int16_t>);
template float Converter::convert(std::span<const std::uint16_t>);

// A failed exchange reloads `current`, so the loop ends once another thread has stored an equal or
// higher peak. A NaN peak compares false and changes nothing.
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
