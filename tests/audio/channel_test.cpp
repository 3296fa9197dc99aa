// The capture channel's thread on the virtual clock: levels, silence, the re-open rules and
// giving up, with the scripted device layer.
#include "support.hpp"

#include <limits>

using namespace zel;
using namespace zel::test;
using audio::AudioError;
using audio::AudioSettings;
using audio::Capture;

namespace {

struct ChannelTest : AudioFixture {
    Capture open_mic(AudioSettings settings = {}) {
        auto capture = Capture::open(app, settings, false, std::nullopt);
        EXPECT_TRUE(capture.has_value());
        return std::move(*capture);
    }
    bool deliver(std::initializer_list<float> samples, const char* device = "mic") {
        return host->deliver(device, samples);
    }
};

} // namespace

TEST_F(ChannelTest, ReportsTheLevelEveryTickAndCountsSilence) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto mic = open_mic();
    struct Step {
        std::vector<std::vector<float>> blocks; // delivered before the tick
        double level;
        std::uint32_t silent_ms;
    };
    const Step steps[] = {
        {{{0.0f, 0.0f}}, 0.0, 80},         // digital silence
        {{{0.0f}}, 0.0, 160},
        {{{0.0f}, {0.0f, 0.25f}}, 0.25, 0}, // one sample in the tick resets it
        {{}, 0.0, 80},                      // nothing delivered: still a tick
        {{{0.1f}, {-0.6f}, {0.2f}}, 0.6, 0}, // the largest block peak
        {{{nan, 2.0f}}, 1.0, 0},            // NaN ignored, limited to 1
        {{{}}, 0.0, 80},                    // an empty block counts as a delivery only
    };
    for (const auto& step : steps) {
        settle();
        for (const auto& b : step.blocks) ASSERT_TRUE(host->deliver("mic", b.data(), b.size()));
        tick();
    }
    auto got = levels();
    ASSERT_EQ(got.size(), std::size(steps));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].channel, "mic");
        EXPECT_NEAR(got[i].level, steps[i].level, 1e-6) << i;
        EXPECT_EQ(got[i].silent_ms, steps[i].silent_ms) << i;
    }
}

TEST_F(ChannelTest, ADeviceThatGoesQuietWithoutAnErrorIsNeverReopened) {
    auto mic = open_mic();
    deliver({0.1f});
    tick(40);
    EXPECT_EQ(host->builds("mic"), 1);
    EXPECT_EQ(levels().back().silent_ms, 39u * 80);
    EXPECT_TRUE(downs().empty());
}

TEST_F(ChannelTest, AnErrorFollowedBySamplesWithinTwelveTicksIsForgiven) {
    auto mic = open_mic();
    for (int round = 0; round < 3; ++round) {
        settle();
        ASSERT_TRUE(host->fail("mic", "estalo"));
        tick(12); // 960 ms without deliveries
        deliver({0.2f});
        tick(2);
    }
    EXPECT_EQ(host->builds("mic"), 1);
    EXPECT_EQ(host->running_streams("mic"), 1u);
}

TEST_F(ChannelTest, ADeviceGoneForGoodIsRetriedFiveTimesThenGivenUp) {
    auto mic = open_mic();
    deliver({0.2f});
    tick();
    settle();
    ASSERT_TRUE(host->fail("mic", "desconectado"));
    host->remove("mic");
    tick(12);
    EXPECT_EQ(host->running_streams("mic"), 1u); // 960 ms: still waiting
    tick();                                        // 1,040 ms: the stream is dead
    EXPECT_EQ(host->running_streams("mic"), 0u);
    EXPECT_EQ(host->builds("mic"), 1);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_TRUE(downs().empty()) << attempt;
        advance(500ms); // each re-open after a 0.5 s pause
        EXPECT_EQ(host->builds("mic"), 1 + attempt);
    }
    settle();
    ASSERT_EQ(running(), 0);
    auto gone = downs();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].dump(),
              R"({"channel":"mic","device":"Microfone","error":"o aparelho parou de entregar e não reabriu"})");
    const auto sent = levels().size();
    EXPECT_EQ(sent, 14u); // the levels stop with the channel
}

TEST_F(ChannelTest, BlocksBeforeTheErrorInTheSameTickDoNotClearIt) {
    auto mic = open_mic();
    settle();
    deliver({0.1f});
    host->fail("mic", "desconectado"); // right after a block, within the same tick
    tick(13); // the tick that saw the block is not a silent one
    EXPECT_EQ(host->running_streams("mic"), 1u);
    tick();
    EXPECT_EQ(host->running_streams("mic"), 0u); // dropped after 13 silent ticks all the same
    advance(500ms);
    EXPECT_EQ(host->builds("mic"), 2);
}

TEST_F(ChannelTest, AStreamThatComesBackIsReopenedAndFailuresCountUntilSamplesFlow) {
    auto mic = open_mic();
    settle();
    host->fail("mic", "sumiu");
    host->update("mic", [](auto& d) { d.build_fails = true; });
    tick(13);
    advance(500ms); // attempt 2 fails
    EXPECT_EQ(host->builds("mic"), 2);
    host->update("mic", [](auto& d) { d.build_fails = false; });
    advance(500ms); // attempt 3 opens
    EXPECT_EQ(host->builds("mic"), 3);
    EXPECT_EQ(host->running_streams("mic"), 1u);

    // A re-open alone does not reset the count: dying again without a sample leaves three
    // more attempts.
    host->fail("mic", "sumiu de novo");
    host->update("mic", [](auto& d) { d.build_fails = true; });
    tick(13);
    advance(500ms);
    advance(500ms);
    EXPECT_TRUE(downs().empty());
    advance(500ms);
    settle();
    ASSERT_EQ(running(), 0);
    EXPECT_EQ(host->builds("mic"), 6);
    EXPECT_EQ(downs().size(), 1u);
}

TEST_F(ChannelTest, SamplesAfterAReopenResetTheCount) {
    auto mic = open_mic();
    for (int round = 0; round < 4; ++round) {
        settle();
        host->fail("mic", "falhou");
        tick(13);
        advance(500ms); // re-opened
        deliver({0.1f});
        tick();
    }
    EXPECT_EQ(host->builds("mic"), 5);
    EXPECT_TRUE(downs().empty());
}

TEST_F(ChannelTest, DroppingTheHandleStopsTheChannelWithinATickQuietly) {
    {
        auto mic = open_mic();
        tick(2);
        EXPECT_EQ(host->running_streams("mic"), 1u);
    }
    tick(); // the flag is read once per tick
    settle();
    ASSERT_EQ(running(), 0);
    EXPECT_EQ(host->running_streams("mic"), 0u);
    EXPECT_TRUE(downs().empty());
    EXPECT_EQ(levels().size(), 2u); // none after the stop

    // Also while it waits to re-open: no "channel-down" for a channel that was stopped.
    {
        auto mic = open_mic();
        settle();
        host->fail("mic", "falhou");
        host->update("mic", [](auto& d) { d.build_fails = true; });
        tick(13);
    }
    advance(500ms); // the pause ends, the flag is seen: no re-open, no "channel-down"
    settle();
    ASSERT_EQ(running(), 0);
    EXPECT_EQ(host->builds("mic"), 2);
    EXPECT_TRUE(downs().empty());
}

TEST_F(ChannelTest, FirstOpenFailuresAreOpenAndLeaveNoThread) {
    struct Case {
        const char* name;
        std::function<void(audio::FakeHost::DeviceSpec&)> change;
    };
    const Case cases[] = {
        {"the stream cannot be built", [](auto& d) { d.build_fails = true; }},
        {"the stream cannot start", [](auto& d) { d.play_fails = true; }},
        {"an unsupported sample format",
         [](auto& d) { d.format = audio::StreamFormat{48'000, 1, audio::SampleFormat::Other, "s24"}; }},
    };
    for (const auto& c : cases) {
        const std::string id = std::string("bad-") + std::to_string(&c - cases);
        host->add({.local_id = id, .name = "Ruim", .input = true});
        host->update(id, c.change);
        auto capture = Capture::open(app, {.input = "fake:" + id}, false, std::nullopt);
        ASSERT_FALSE(capture.has_value()) << c.name;
        EXPECT_EQ(capture.error().code(), "open") << c.name;
        EXPECT_EQ(host->builds(id), &c == &cases[2] ? 0 : 1) << c.name;
        settle();
        EXPECT_EQ(running(), 0) << c.name;
    }
}

TEST_F(ChannelTest, DeviceChoiceAndItsFallbacks) {
    struct Case {
        const char* name;
        AudioSettings settings;
        bool system;
        const char* opened; // the device whose stream runs
    };
    const Case cases[] = {
        {"no choice: the default microphone", {}, false, "mic"},
        {"a chosen microphone", {.input = "fake:headset"}, false, "headset"},
        {"an unknown device", {.input = "fake:nenhum"}, false, "mic"},
        {"not a device identifier", {.input = "headset"}, false, "mic"},
        {"another layer's device", {.input = "pulse:headset"}, false, "mic"},
        {"an output is not a microphone", {.input = "fake:speakers"}, false, "mic"},
        {"no choice: the default output", {}, true, "speakers"},
        {"a chosen output", {.output = "fake:headset"}, true, "headset"},
        {"an unknown output", {.output = "fake:nenhum"}, true, "speakers"},
    };
    for (const auto& c : cases) {
        auto capture = Capture::open(app, c.settings, c.system, std::nullopt);
        ASSERT_TRUE(capture.has_value()) << c.name;
        EXPECT_EQ(host->running_streams(c.opened), 1u) << c.name;
        capture->close();
        ASSERT_TRUE(channels_end()) << c.name;
    }
}

TEST_F(ChannelTest, MissingDevicesAndUnreadableFormats) {
    // A chosen microphone whose format cannot be read: the default is tried afresh.
    host->update("headset", [](auto& d) { d.format.reset(); });
    auto capture = Capture::open(app, {.input = "fake:headset"}, false, std::nullopt);
    ASSERT_TRUE(capture.has_value());
    EXPECT_EQ(host->running_streams("mic"), 1u);
    capture->close();

    // The default's own format unreadable: retried once, then Open.
    host->update("mic", [](auto& d) { d.format.reset(); });
    EXPECT_EQ(Capture::open(app, {}, false, std::nullopt).error(), AudioError{AudioError::Kind::Open});
    // The system channel has no such fallback.
    host->update("headset", [](auto& d) { d.format.reset(); });
    EXPECT_EQ(Capture::open(app, {.output = "fake:headset"}, true, std::nullopt).error(),
              AudioError{AudioError::Kind::Open});

    host->set_default_input(std::nullopt);
    host->set_default_output(std::nullopt);
    EXPECT_EQ(Capture::open(app, {}, false, std::nullopt).error(), AudioError{AudioError::Kind::NoInput});
    EXPECT_EQ(Capture::open(app, {.input = "fake:nenhum"}, false, std::nullopt).error(),
              AudioError{AudioError::Kind::NoInput});
    EXPECT_EQ(Capture::open(app, {}, true, std::nullopt).error(), AudioError{AudioError::Kind::NoOutput});
}

TEST_F(ChannelTest, SystemAudioWithoutAMonitorFailsBeforeTouchingDevices) {
    host->set_can_capture_output(false);
    const int before = host->device_calls();
    auto capture = Capture::open(app, {}, true, std::nullopt);
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error().code(), "system_audio_unsupported");
    EXPECT_EQ(host->device_calls(), before);
    EXPECT_FALSE(audio::system_audio_supported(app));
    // Asked again later: the server may have come up since.
    host->set_can_capture_output(true);
    EXPECT_TRUE(audio::system_audio_supported(app));
}

TEST_F(ChannelTest, AConsumerGetsMonoBlocksAtItsRate) {
    auto [tx, rx] = lib::channel<audio::Block>(64);
    auto system = Capture::open(app, {}, true, audio::Sink{tx, 16'000, 1.0f});
    ASSERT_TRUE(system.has_value());
    tx.reset();
    // 10 ms of 48 kHz stereo: 480 frames, left 0.5 and right 0.1.
    std::vector<float> block;
    for (int i = 0; i < 480; ++i) block.insert(block.end(), {0.5f, 0.1f});
    ASSERT_TRUE(host->deliver("speakers", block.data(), block.size()));
    auto got = rx.try_receive();
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 160u);
    EXPECT_EQ((*got)[5], static_cast<std::int16_t>(0.3f * 32767.0f));
    tick();
    EXPECT_NEAR(levels().back().level, 0.5, 1e-6); // measured before the down-mix
    EXPECT_EQ(levels().back().channel, "system");

    // The queue closes when the channel ends.
    system->close();
    ASSERT_TRUE(channels_end());
    EXPECT_TRUE(rx.finished());
}

TEST(Feed, AFullQueueDropsBlocksAndSaysSoOnce) {
    auto [tx, rx] = lib::channel<audio::Block>(2);
    auto counters = std::make_shared<audio::ChannelCounters>();
    audio::Feed feed(counters, audio::StreamFormat{16'000, 1, audio::SampleFormat::I16, "s16"},
                     audio::Sink{tx, 16'000, 2.2f});
    const std::int16_t block[] = {1000, -1000, 2000, 0};
    for (int i = 0; i < 5; ++i) feed.on_block(block, std::size(block));
    feed.on_block(block, 0); // a delivery without samples
    EXPECT_EQ(counters->deliveries.load(), 6u);
    EXPECT_EQ(feed.dropped(), 3u);
    EXPECT_TRUE(feed.take_first_drop());
    EXPECT_FALSE(feed.take_first_drop()); // the warning comes once per stream
    // Same rate: the last sample waits for the next block; the gain applies before scaling.
    EXPECT_EQ(rx.try_receive(), (std::optional<audio::Block>{{2200, -2200, 4400}}));
    EXPECT_NEAR(audio::take_level(counters->level), 2000.0 / 32767.0, 1e-6); // before the gain
}

// Blocks handed on by the capture side come back to their pool when the receiver drops them,
// whichever thread that is; copies and plain blocks never join a pool.
TEST(BlockPool, BlocksComeBackWhenDroppedAndOnlyWhatFits) {
    auto pool = audio::BlockPool::make(160, 2);
    EXPECT_EQ(pool->idle(), 2u);
    {
        auto a = pool->take();
        auto b = pool->take();
        EXPECT_EQ(pool->idle(), 0u);
        EXPECT_GE(a.capacity(), 160u);
        a.assign(100, 7);
        audio::Block copy = a; // a plain vector: its end frees it
        auto c = pool->take(); // every buffer out: a new one, counted
        EXPECT_EQ(pool->misses(), 1u);
        b = std::move(c); // b's buffer goes back before it takes c's
        EXPECT_EQ(pool->idle(), 1u);
        EXPECT_EQ(copy, audio::Block(100, 7));
    }
    EXPECT_EQ(pool->idle(), 2u); // the third buffer found the pool full and was freed
    auto again = pool->take();
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(pool->misses(), 1u);
}

TEST(Feed, DeliveriesReuseTheBlocksTheConsumerDropped) {
    auto [tx, rx] = lib::channel<audio::Block>(4);
    audio::Feed feed(std::make_shared<audio::ChannelCounters>(),
                     audio::StreamFormat{16'000, 1, audio::SampleFormat::I16, "s16"}, audio::Sink{tx, 16'000, 1.0f});
    const std::vector<std::int16_t> block(320, 100);
    for (int i = 0; i < 1000; ++i) {
        feed.on_block(block.data(), block.size());
        ASSERT_TRUE(rx.try_receive());
    }
    EXPECT_EQ(feed.pool_misses(), 0u);
    EXPECT_EQ(feed.dropped(), 0u);
}
