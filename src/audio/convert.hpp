#pragma once
// Sample arithmetic of the capture channels: conversion to float, peaks, down-mix, gain and
// the linear resampler that turns mono float blocks into 16-bit samples at the consumer's
// rate. Everything writes into buffers the caller owns and keeps, so a channel allocates
// nothing per block once its buffers have grown to the device's block size.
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

// Replaces `out` with one sample per run of `channels` interleaved samples: their sum divided
// by `channels`, times `gain`. A short last run is still divided by the full count.
void downmix(std::span<const float> in, std::uint16_t channels, float gain, std::vector<float>& out);

// Replaces `out` with each sample times `gain`.
void apply_gain(std::span<const float> in, float gain, std::vector<float>& out);

// Raises an atomic level (a float kept in a 32-bit word) to `peak` when it is larger.
void raise_level(std::atomic<std::uint32_t>& level, float peak) noexcept;
// Takes the level and resets it to 0 in one exchange.
float take_level(std::atomic<std::uint32_t>& level) noexcept;

// Linear interpolation from the device rate to the target rate, carrying the samples not yet
// consumed over to the next block.
class Resampler {
public:
    // A target rate of 0 is taken as 1.
    Resampler(std::uint32_t device_rate, std::uint32_t target_rate);

    // Reserves room for blocks of up to `frames` input samples, so steady work allocates nothing.
    void reserve(std::size_t frames);

    // Appends the 16-bit samples that `block` completes to `out` (possibly none).
    void process(std::span<const float> block, std::vector<std::int16_t>& out);

    double step() const { return step_; }
    double position() const { return position_; }
    std::size_t pending() const { return pending_.size(); }

private:
    std::vector<float> pending_;
    double position_ = 0;
    double step_ = 1;
};

} // namespace zel::audio
