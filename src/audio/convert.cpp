#include "audio/convert.hpp"

#include <bit>
#include <cmath>

namespace zel::audio {

void downmix(std::span<const float> in, std::uint16_t channels, float gain, std::vector<float>& out) {
    const std::size_t n = channels == 0 ? 1 : channels;
    const float count = static_cast<float>(n);
    out.resize((in.size() + n - 1) / n);
    std::size_t o = 0;
    for (std::size_t i = 0; i < in.size(); i += n) {
        float sum = 0;
        const std::size_t end = i + n < in.size() ? i + n : in.size();
        for (std::size_t j = i; j < end; ++j) sum += in[j];
        out[o++] = sum / count * gain;
    }
}

void apply_gain(std::span<const float> in, float gain, std::vector<float>& out) {
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = in[i] * gain;
}

void raise_level(std::atomic<std::uint32_t>& level, float peak) noexcept {
    auto current = level.load(std::memory_order_relaxed);
    while (peak > std::bit_cast<float>(current) &&
           !level.compare_exchange_weak(current, std::bit_cast<std::uint32_t>(peak), std::memory_order_relaxed)) {
    }
}

float take_level(std::atomic<std::uint32_t>& level) noexcept {
    return std::bit_cast<float>(level.exchange(std::bit_cast<std::uint32_t>(0.0f), std::memory_order_relaxed));
}

Resampler::Resampler(std::uint32_t device_rate, std::uint32_t target_rate)
    : step_(static_cast<double>(device_rate) / static_cast<double>(target_rate == 0 ? 1 : target_rate)) {}

void Resampler::reserve(std::size_t frames) { pending_.reserve(frames + 4); }

void Resampler::process(std::span<const float> block, std::vector<std::int16_t>& out) {
    pending_.insert(pending_.end(), block.begin(), block.end());
    auto index = [this] { return position_ < 0 ? std::size_t{0} : static_cast<std::size_t>(std::floor(position_)); };
    std::size_t i = index();
    while (i + 1 < pending_.size()) {
        const float a = pending_[i];
        const float b = pending_[i + 1];
        const auto frac = static_cast<float>(position_ - static_cast<double>(i));
        float s = a + (b - a) * frac;
        if (std::isnan(s)) s = 0; // a NaN from the device is silence, never a wild sample
        s = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
        float scaled = s * 32767.0f;
        scaled = scaled < -32768.0f ? -32768.0f : (scaled > 32767.0f ? 32767.0f : scaled);
        out.push_back(static_cast<std::int16_t>(scaled)); // truncates toward zero
        position_ += step_;
        i = index();
    }
    const std::size_t consumed = i < pending_.size() ? i : pending_.size();
    if (consumed > 0) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
        position_ -= static_cast<double>(consumed);
    }
}

} // namespace zel::audio
