#pragma once
// Sample arithmetic of the capture channels: conversion of the device's samples to float, block
// peaks, the channel's level, and the `Converter` that turns a device's blocks into a consumer's
// samples. (Down-mix, gain and resampling: audio/resample.hpp.) Everything writes into buffers
// that are kept, so a warmed-up conversion allocates nothing.
#include "audio/resample.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace zel::audio {

enum class SampleFormat : std::uint8_t { F32, I16, U16, Other };

inline float to_float(float x) { return x; }
inline float to_float(std::int16_t x) { return static_cast<float>(x) / 32767.0f; }
inline float to_float(std::uint16_t x) { return static_cast<float>(x) / 65535.0f * 2.0f - 1.0f; }

// The largest absolute value of the samples (NaN ignored), limited to 1.0.
template <class S>
float peak_of(std::span<const S> samples) {
    float peak = 0;
    for (S s : samples) {
        float a = to_float(s);
        a = a < 0 ? -a : a;
        if (a > peak) peak = a; // NaN compares false
    }
    return peak > 1.0f ? 1.0f : peak;
}

// Replaces `out` with the samples as floats (capacity kept).
template <class S>
void convert_into(std::span<const S> samples, std::vector<float>& out) {
    out.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = to_float(samples[i]);
}

// One stream's conversion for a consumer: interleaved device samples → float → peak → down-mix
// (2 or more channels) or gain → resampled 16-bit mono at the consumer's rate.
//
//   Converter c(2, 48'000, 16'000, 1.0f);
//   float peak = c.convert(std::span<const float>(block));   // block: at most max_chunk() samples
//   consume(c.out());                                        // 160 samples for 10 ms of audio
class Converter {
public:
    // Buffers sized for chunks of about 100 ms of the device's audio.
    Converter(std::uint16_t channels, std::uint32_t device_rate, std::uint32_t target_rate, float gain);

    // The most samples (whole frames) one `convert` call takes without its buffers growing.
    std::size_t max_chunk() const { return max_chunk_; }

    // Converts one chunk; answers its peak (before down-mix and gain). The samples it completes
    // are in `out()` until the next call.
    template <class S>
    float convert(std::span<const S> chunk); // S: float, std::int16_t or std::uint16_t

    std::span<const std::int16_t> out() const { return out_; }
    // The most samples one chunk can complete.
    std::size_t max_out() const { return out_.capacity(); }

private:
    std::uint16_t channels_;
    float gain_;
    std::size_t max_chunk_;
    std::vector<float> converted_;
    std::vector<float> mono_;
    std::vector<std::int16_t> out_;
    Resampler resampler_;
};

// Raises an atomic level (a float kept in a 32-bit word) to `peak` when it is larger.
void raise_level(std::atomic<std::uint32_t>& level, float peak) noexcept;
// Takes the level and resets it to 0 in one exchange.
float take_level(std::atomic<std::uint32_t>& level) noexcept;

} // namespace zel::audio
