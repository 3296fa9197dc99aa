#pragma once
// Turning a device's blocks into the consumer's samples: down-mix to mono with gain, and
// linear resampling with carry-over between blocks. Every call writes into buffers the
// caller keeps, so a warmed-up path allocates nothing per block.
//
//   audio::Resampler r(48'000, 16'000);
//   audio::downmix(interleaved, 2, gain, mono);   // mono.clear(), then one sample per frame
//   out.clear(); r.process(mono, out);           // 480 frames in → 160 samples out
#include <cstdint>
#include <span>
#include <vector>

namespace zel::audio {

// Each run of `channels` interleaved samples becomes their sum divided by `channels`, times
// `gain` (a short last run is still divided by the full count). Replaces `out`'s contents.
void downmix(std::span<const float> interleaved, unsigned channels, float gain, std::vector<float>& out);
// Each sample times `gain`. Replaces `out`'s contents.
void apply_gain(std::span<const float> samples, float gain, std::vector<float>& out);

class Resampler {
public:
    // A target rate of 0 is taken as 1.
    Resampler(std::uint32_t device_rate, std::uint32_t target_rate);

    // Appends the 16-bit samples that `mono` completes to `out`; the last input sample (and
    // what the position has not reached) waits for the next block.
    void process(std::span<const float> mono, std::vector<std::int16_t>& out);

    // Room for blocks of up to `frames` samples, so that steady work allocates nothing.
    void reserve(std::size_t frames) { pending_.reserve(frames + 4); }
    // At most this many samples come out of a block of `frames` samples.
    std::size_t max_out(std::size_t frames) const;

    std::size_t pending() const { return pending_.size(); }

private:
    std::vector<float> pending_;
    double position_ = 0;
    double step_;
};

} // namespace zel::audio
