#pragma once
// Sample arithmetic of the capture channels: conversion of the device's samples to float, block
// peaks and the channel's level. (Down-mix, gain and resampling: audio/resample.hpp.) Everything
// writes into buffers the caller owns and keeps.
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

// Raises an atomic level (a float kept in a 32-bit word) to `peak` when it is larger.
void raise_level(std::atomic<std::uint32_t>& level, float peak) noexcept;
// Takes the level and resets it to 0 in one exchange.
float take_level(std::atomic<std::uint32_t>& level) noexcept;

} // namespace zel::audio
