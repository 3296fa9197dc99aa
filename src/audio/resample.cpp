/*
 * Turns float blocks into mono and then into 16-bit samples at another rate. downmix and
 * apply_gain keep no state and overwrite their output, while Resampler::process appends and
 * carries unread input and a fractional read position to the next call. One Resampler therefore
 * fits one continuous stream, with its blocks given in order.
 */
#include "audio/resample.hpp"

#include <algorithm>
#include <cmath>

namespace zel::audio {

void downmix(std::span<const float> interleaved, unsigned channels, float gain, std::vector<float>& out) {
    out.clear();
    if (channels == 0) return;
    const auto n = interleaved.size();
    const float scale = gain / static_cast<float>(channels);
    // Rounds up to count a short last run: 7 samples in 3 channels give 3 outputs.
    out.reserve((n + channels - 1) / channels);
    if (channels == 2) {
        const std::size_t frames = n / 2;
        out.resize(frames);
        const float* in = interleaved.data();
        float* o = out.data();
        for (std::size_t f = 0; f < frames; ++f) o[f] = (in[2 * f] + in[2 * f + 1]) * scale;
        if (n % 2) out.push_back(in[n - 1] * scale);
        return;
    }
    for (std::size_t i = 0; i < n; i += channels) {
        float sum = 0;
        for (std::size_t c = i; c < std::min<std::size_t>(i + channels, n); ++c) sum += interleaved[c];
        out.push_back(sum * scale);
    }
}

void apply_gain(std::span<const float> samples, float gain, std::vector<float>& out) {
    out.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[i] * gain;
}

// step_ is the input distance between outputs: 48000 to 16000 gives 3, 44100 to 16000 gives
// 2.75625.
Resampler::Resampler(std::uint32_t device_rate, std::uint32_t target_rate)
    : step_(static_cast<double>(device_rate) / static_cast<double>(target_rate == 0 ? 1 : target_rate)) {}

std::size_t Resampler::max_out(std::size_t frames) const {
    // What waits (under two samples) plus the block, one output per step, and one for rounding.
    return static_cast<std::size_t>(std::ceil(static_cast<double>(frames + 2) / step_)) + 1;
}

// position_ counts from pending_[0]. Each output interpolates between two neighbours, so the loop
// stops when the right one has not arrived.
void Resampler::process(std::span<const float> mono, std::vector<std::int16_t>& out) {
    pending_.insert(pending_.end(), mono.begin(), mono.end());
    const std::size_t len = pending_.size();
    const float* p = pending_.data();
    double position = position_;
    std::size_t i = position > 0 ? static_cast<std::size_t>(position) : 0;
    while (i + 1 < len) {
        const float a = p[i];
        const float b = p[i + 1];
        const auto frac = static_cast<float>(position - static_cast<double>(i));
        float s = a + (b - a) * frac;
        // This must precede the clamp, which lets NaN through.
        if (std::isnan(s)) s = 0; // a device's NaN becomes silence, never an undefined conversion
        s = std::clamp(s, -1.0f, 1.0f) * 32767.0f;
        s = std::clamp(s, -32768.0f, 32767.0f);
        out.push_back(static_cast<std::int16_t>(s)); // truncates toward zero
        position += step_;
        i = position > 0 ? static_cast<std::size_t>(position) : 0;
    }
    // A step above 1 can pass the end of the data. With step 3 and 2 samples from position 0, one
    // output moves the position to 3; both samples are dropped and position 1 remains, skipping
    // the next block's first sample.
    const std::size_t consumed = std::min(i, len);
    if (consumed > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
        position -= static_cast<double>(consumed);
    }
    position_ = position;
}

} // namespace zel::audio
