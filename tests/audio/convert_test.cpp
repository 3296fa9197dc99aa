/*
 * Checks the arithmetic that turns a device's samples into the mono 16-bit samples a consumer
 * receives. The stateless steps come first: conversion to float, peak, down-mix and gain, along
 * with the shared level that is raised by blocks and emptied when read. The resampler follows,
 * which carries its position and unused samples from one block to the next, so its results depend
 * on feeding one stream's blocks in order. Last comes the converter, which chains these steps and
 * keeps its buffers between calls.
 */
#include "audio/convert.hpp"
#include "audio/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace zel::audio;

// Signed samples are divided by 32767, so -32768 gives about -1.00003. Unsigned samples map 0 to
// 65535 onto -1 to 1. That range has no exact middle: 32768 lands about 0.000015 above zero, hence
// the tolerance.
TEST(Convert, SamplesToFloat) {
    EXPECT_FLOAT_EQ(to_float(std::int16_t{32767}), 1.0f);
    EXPECT_FLOAT_EQ(to_float(std::int16_t{0}), 0.0f);
    EXPECT_LT(to_float(std::int16_t{-32768}), -1.0f); // slightly below -1
    EXPECT_FLOAT_EQ(to_float(std::uint16_t{0}), -1.0f);
    EXPECT_FLOAT_EQ(to_float(std::uint16_t{65535}), 1.0f);
    EXPECT_NEAR(to_float(std::uint16_t{32768}), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(to_float(0.25f), 0.25f);
}

TEST(Convert, PeakIgnoresNanAndIsLimited) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> block;
        float peak;
    };
    // The peak is the largest magnitude, so -0.7 beats 0.3, and it is capped at 1. The NaN stands
    // first in its block, where it would spoil a maximum that started from the first sample.
    const Case cases[] = {
        {{}, 0.0f},
        {{0.0f, 0.0f}, 0.0f},
        {{0.1f, -0.7f, 0.3f}, 0.7f},
        {{nan, 0.2f}, 0.2f},
        {{1.5f, -0.1f}, 1.0f},
        {{-3.0f}, 1.0f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(peak_of(std::span<const float>(c.block)), c.peak);
    const std::int16_t lowest[] = {-32768};
    // The lowest sample converts to slightly more than 1 in magnitude, and the cap brings it back
    // to 1.
    EXPECT_FLOAT_EQ(peak_of(std::span<const std::int16_t>(lowest)), 1.0f);
}

TEST(Convert, DownmixAndGain) {
    struct Case {
        std::vector<float> in;
        std::uint16_t channels;
        float gain;
        std::vector<float> out;
    };
    // Each run of one sample per channel becomes its mean times the gain: (0.2 + 0.4) / 2 = 0.3,
    // and with gain 2.2 it is 0.66. With six channels a single 0.6 gives 0.6 / 6 = 0.1.
    const Case cases[] = {
        {{0.2f, 0.4f, -0.2f, -0.6f}, 2, 1.0f, {0.3f, -0.4f}},
        {{0.2f, 0.4f, -0.2f, -0.6f}, 2, 2.2f, {0.66f, -0.88f}},
        {{0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f}, 6, 1.0f, {0.6f, 0.1f}},
        {{0.4f, 0.4f, 0.8f}, 2, 1.0f, {0.4f, 0.4f}}, // a short last run is still divided by 2
        {{}, 2, 1.0f, {}},
    };
    std::vector<float> out{9.0f, 9.0f, 9.0f, 9.0f, 9.0f}; // replaced, not appended to
    for (const auto& c : cases) {
        downmix(c.in, c.channels, c.gain, out);
        ASSERT_EQ(out.size(), c.out.size());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6f);
    }
    apply_gain(std::vector<float>{0.1f, -0.5f}, 2.2f, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0], 0.22f, 1e-6f);
    // The gain does not limit its result, so values beyond full scale pass through here. The
    // resampler limits them when it makes 16-bit samples.
    EXPECT_NEAR(out[1], -1.1f, 1e-6f);
}

TEST(Convert, LevelIsRaisedAndTaken) {
    std::atomic<std::uint32_t> level{0};
    raise_level(level, 0.3f);
    // A lower peak must not replace a higher one, so 0.3 stays until 0.6 arrives. Taking the level
    // also sets it back to zero, so a peak is reported once.
    raise_level(level, 0.1f);
    raise_level(level, 0.6f);
    EXPECT_FLOAT_EQ(take_level(level), 0.6f);
    EXPECT_FLOAT_EQ(take_level(level), 0.0f);
}

TEST(Resampler, FortyEightToSixteenKilohertz) {
    Resampler r(48'000, 16'000);
    std::vector<float> block(480);
    // The values repeat as 0, 0.25, 0.5. The step is 48,000 / 16,000 = 3 input samples, so outputs
    // fall on the zeros, and a position that slipped between blocks would show up as a nonzero
    // sample.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % 3) * 0.25f;
    std::vector<std::int16_t> out;
    for (int round = 0; round < 3; ++round) {
        // The resampler appends to its output, so the buffer is emptied to count one block at a
        // time.
        out.clear();
        r.process(block, out);
        ASSERT_EQ(out.size(), 160u) << round; // every block: exactly 160 samples
        EXPECT_EQ(r.pending(), 0u);           // and nothing left over
        for (auto s : out) EXPECT_EQ(s, 0);   // every third input sample: the zeros
    }
}

TEST(Resampler, CasesOfRatesAndValues) {
    struct Case {
        const char* name;
        std::uint32_t from, to;
        std::vector<std::vector<float>> blocks;
        std::vector<std::int16_t> out; // everything produced, across the blocks
        std::size_t pending;           // samples waiting at the end
    };
    // An output needs a pair of neighbouring samples, so the last one waits. From 8 to 16 kHz the
    // step is 0.5: the pair 0, 1 gives 0 and 0.5, and 0.5 x 32767 = 16383.5 is cut to 16383. A
    // following 0 pairs with the kept 1 and adds 32767 and 16383.
    const Case cases[] = {
        {"same rate keeps the last sample waiting", 16'000, 16'000, {{0.5f, -0.5f, 1.0f}}, {16383, -16383}, 1},
        {"the kept sample is used by the next block", 16'000, 16'000, {{0.5f}, {-0.5f}}, {16383}, 1},
        {"upsampling interpolates between pairs", 8'000, 16'000, {{0.0f, 1.0f}}, {0, 16383}, 1},
        {"upsampling across blocks", 8'000, 16'000, {{0.0f, 1.0f}, {0.0f}}, {0, 16383, 32767, 16383}, 1},
        {"values beyond full scale are limited", 16'000, 16'000, {{2.0f, -2.0f, 0.0f}}, {32767, -32767}, 1},
        {"a target rate of 0 counts as 1", 2, 0, {{0.5f, 0.5f, 0.5f}}, {16383}, 1},
        {"an empty block yields nothing", 48'000, 16'000, {{}}, {}, 0},
        {"one sample waits for its pair", 48'000, 16'000, {{0.3f}}, {}, 1},
        {"NaN is silence", 16'000, 16'000, {{std::numeric_limits<float>::quiet_NaN(), 0.0f}}, {0}, 1},
    };
    for (const auto& c : cases) {
        Resampler r(c.from, c.to);
        std::vector<std::int16_t> out;
        for (const auto& b : c.blocks) r.process(b, out);
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(r.pending(), c.pending) << c.name;
    }
}

TEST(Resampler, ConsumesAtTheRatioOverLongRuns) {
    // 44.1 kHz stereo-sized blocks of 441 frames to 16 kHz: 160 per block on average, never
    // more than one waiting sample beyond the fraction.
    Resampler r(44'100, 16'000);
    std::vector<float> block(441, 0.1f);
    std::vector<std::int16_t> out;
    for (int i = 0; i < 100; ++i) {
        const auto before = out.size();
        r.process(block, out);
        EXPECT_LE(out.size() - before, r.max_out(block.size())); // what the feed sizes its buffer for
    }
    // 44,100 input frames should give 16,000 samples. The tolerance of 2 covers the samples still
    // waiting at the end, but no drift that grows with the run.
    EXPECT_NEAR(static_cast<double>(out.size()), 100 * 441 * 16'000.0 / 44'100.0, 2.0);
    EXPECT_LE(r.pending(), 3u);
}

TEST(Converter, OneStreamsBlocksBecomeTheConsumersSamplesInKeptBuffers) {
    // 10 ms of 48 kHz stereo (left 0.5, right 0.1), gain 2.2, to 16 kHz.
    Converter c(2, 48'000, 16'000, 2.2f);
    EXPECT_EQ(c.max_chunk(), 4800u * 2); // 100 ms of whole frames
    std::vector<float> block;
    for (int i = 0; i < 480; ++i) block.insert(block.end(), {0.5f, 0.1f});
    EXPECT_FLOAT_EQ(c.convert(std::span<const float>(block)), 0.5f); // the peak before down-mix and gain
    ASSERT_EQ(c.out().size(), 160u);
    // The mean of 0.5 and 0.1 is 0.3, the gain makes it 0.66, and scaling by 32767 gives about
    // 21626.2, cut to 21626.
    EXPECT_EQ(c.out()[7], static_cast<std::int16_t>(0.3f * 2.2f * 32767.0f));
    const auto* kept = c.out().data();
    for (int i = 0; i < 10; ++i) c.convert(std::span<const float>(block));
    EXPECT_EQ(c.out().data(), kept); // no buffer grew

    // Mono 16-bit at the same rate, without gain: converted only.
    Converter mono(1, 16'000, 16'000, 1.0f);
    const std::int16_t samples[] = {16384, -16384, 0};
    EXPECT_NEAR(mono.convert(std::span<const std::int16_t>(samples)), 0.5f, 1e-4f);
    // Going to float and back returns the same integers. The third sample is missing because it
    // waits for its pair.
    EXPECT_EQ(std::vector<std::int16_t>(mono.out().begin(), mono.out().end()), (std::vector<std::int16_t>{16384, -16384}));
}
