// The audio mixer: frame sizes, saturation, the per-source cap and partial frames on the mixing
// itself; ticks, drain and the ends of the task on the virtual clock.
#include "support.hpp"
#include "transcription/base/bridge.hpp"
#include "transcription/base/mix.hpp"
#include "support/thread_allocations.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <numeric>

namespace zel::test {
namespace {

using transcription::mix::Mixer;

audio::Block ramp(std::size_t n, std::int16_t from = 0) {
    audio::Block b(n);
    std::iota(b.begin(), b.end(), from);
    return b;
}

audio::Block frame_of(Mixer& m) {
    audio::Block out(m.frame_size());
    m.mix(out);
    return out;
}

TEST(Mixer, FramesAreTwentyMillisecondsAndSourcesHoldAtMostTwoHundredForty) {
    struct Case {
        std::uint32_t rate;
        std::size_t frame, limit;
    } cases[] = {{16000, 320, 3840}, {48000, 960, 11520}, {8000, 160, 1920}, {44100, 882, 10584}, {50, 1, 12}};
    for (const auto& c : cases) {
        Mixer m(c.rate);
        EXPECT_EQ(m.frame_size(), c.frame) << c.rate;
        EXPECT_EQ(m.limit(), c.limit) << c.rate;
    }
}

TEST(Mixer, SourcesAddWithSixteenBitSaturation) {
    struct Case {
        std::int16_t a, b, out;
    } cases[] = {{30000, 30000, 32767}, {-30000, -30000, -32768}, {32767, -32768, -1}, {1000, -250, 750}, {-32768, 0, -32768}};
    for (const auto& c : cases) {
        Mixer m(16000);
        m.push_a(audio::Block(320, c.a));
        m.push_b(audio::Block(320, c.b));
        EXPECT_EQ(frame_of(m), audio::Block(320, c.out)) << c.a << " + " << c.b;
    }
}

TEST(Mixer, AShortSourceCountsAsSilenceForTheRestOfTheFrame) {
    Mixer m(16000);
    m.push_a(audio::Block(100, 1));
    m.push_b(audio::Block(400, 2));
    ASSERT_TRUE(m.has_frame());
    auto out = frame_of(m);
    EXPECT_EQ(audio::Block(out.begin(), out.begin() + 100), audio::Block(100, 3));
    EXPECT_EQ(audio::Block(out.begin() + 100, out.end()), audio::Block(220, 2));
    EXPECT_EQ(m.buffered_a(), 0u);
    EXPECT_EQ(m.buffered_b(), 80u);
    EXPECT_FALSE(m.has_frame()); // 0 and 80 samples: no frame
}

TEST(Mixer, ASourceThatRunsAheadLosesItsOldestSamples) {
    Mixer one_block(16000);
    one_block.push_a(ramp(5000));
    EXPECT_EQ(one_block.buffered_a(), 3840u);
    EXPECT_EQ(frame_of(one_block).front(), 1160); // the last 3,840 of 5,000 stay

    Mixer in_pieces(16000);
    in_pieces.push_a(ramp(3000));
    in_pieces.push_a(ramp(2000, 3000));
    EXPECT_EQ(in_pieces.buffered_a(), 3840u);
    EXPECT_EQ(frame_of(in_pieces), ramp(320, 1160));
    // Wrapping around the buffer keeps the order.
    in_pieces.push_a(ramp(320, 5000));
    audio::Block all;
    while (in_pieces.has_frame()) {
        auto f = frame_of(in_pieces);
        all.insert(all.end(), f.begin(), f.end());
    }
    EXPECT_EQ(all, ramp(3840, 1480));
}

class MixerTask : public ClockTest {
protected:
    struct Running {
        transcription::mix::Inputs inputs;
        audio::BlockReceiver output;
    };

    // Starts a mixer and waits for its first tick (due at once) to pass.
    Running spawn(std::uint32_t rate) {
        auto [out_tx, out_rx] = lib::channel<audio::Block>(64);
        auto inputs = transcription::mix::spawn(app, rate, std::move(out_tx));
        EXPECT_TRUE(inputs);
        settle();
        return {std::move(*inputs), std::move(out_rx)};
    }
};

TEST_F(MixerTask, EachTickEmitsOneFrameOfTheMicrophoneAloneWhenThereIsNoSystemAudio) {
    for (std::uint32_t rate : {16000u, 48000u}) {
        auto m = spawn(rate);
        m.inputs.system.reset(); // input B closed from the start
        auto samples = ramp(3 * rate / 50, -500);
        ASSERT_EQ(m.inputs.mic.try_send(samples), lib::SendStatus::sent);
        audio::Block out;
        for (int tick = 0; tick < 3; ++tick) {
            advance(20ms);
            auto f = next_item(m.output);
            ASSERT_TRUE(f) << rate;
            EXPECT_EQ(f->size(), rate / 50);
            out.insert(out.end(), f->begin(), f->end());
        }
        EXPECT_EQ(out, samples) << rate;
        m.inputs.mic.reset();
        advance(20ms);
        EXPECT_FALSE(next_item(m.output)); // both inputs ended, nothing left: the output closes
    }
}

TEST_F(MixerTask, NoFrameWhileBothSourcesHoldLessThanOneAndBothAreOpen) {
    auto m = spawn(16000);
    ASSERT_EQ(m.inputs.mic.try_send(audio::Block(100, 5)), lib::SendStatus::sent);
    ASSERT_EQ(m.inputs.system.try_send(audio::Block(200, 6)), lib::SendStatus::sent);
    advance(20ms);
    advance(20ms);
    EXPECT_EQ(m.output.try_receive(), std::nullopt);
    EXPECT_FALSE(m.output.finished());
    ASSERT_EQ(m.inputs.system.try_send(audio::Block(120, 6)), lib::SendStatus::sent); // B reaches 320
    advance(20ms);
    auto f = next_item(m.output);
    ASSERT_TRUE(f);
    EXPECT_EQ(audio::Block(f->begin(), f->begin() + 100), audio::Block(100, 11));
    EXPECT_EQ(audio::Block(f->begin() + 100, f->end()), audio::Block(220, 6));
}

TEST_F(MixerTask, WhenBothSourcesEndTheFullFramesLeftGoOutThenTheOutputCloses) {
    auto m = spawn(16000);
    ASSERT_EQ(m.inputs.mic.try_send(audio::Block(700, 9)), lib::SendStatus::sent);
    m.inputs.mic.reset();
    m.inputs.system.reset();
    advance(20ms);
    auto first = next_item(m.output);
    advance(20ms);
    auto second = next_item(m.output);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, audio::Block(320, 9));
    EXPECT_EQ(*second, audio::Block(320, 9));
    advance(20ms);
    EXPECT_FALSE(next_item(m.output)); // the last 60 samples are dropped
    EXPECT_TRUE(m.output.finished());
}

TEST_F(MixerTask, AClosedOutputEndsTheMixerAndItsInputs) {
    auto m = spawn(16000);
    ASSERT_EQ(m.inputs.mic.try_send(audio::Block(320, 1)), lib::SendStatus::sent);
    m.output.reset();
    advance(20ms);
    EXPECT_TRUE(m.inputs.mic.closed() && m.inputs.system.closed());
}

// The mixer ticks on the audio lane: a worker stuck in a long step (a store read that waits
// for a connection) holds no frame back, and the worker's own work goes on once it is free.
TEST_F(MixerTask, TicksGoOnWhileTheWorkerIsStuck) {
    auto m = spawn(16000);
    m.inputs.system.reset();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stuck{false}, worker_went_on{false};
    app.spawn([released, &stuck]() -> boost::asio::awaitable<void> {
        stuck = true;
        released.wait();
        co_return;
    });
    app.spawn([&worker_went_on]() -> boost::asio::awaitable<void> {
        worker_went_on = true;
        co_return;
    });
    ASSERT_TRUE(eventually([&] { return stuck.load(); }));
    for (int tick = 0; tick < 50; ++tick) {
        ASSERT_EQ(m.inputs.mic.try_send(ramp(320, static_cast<std::int16_t>(tick))), lib::SendStatus::sent);
        // The tick before has asked the clock for this one.
        ASSERT_TRUE(eventually([&] { return clock->pending() == 1; })) << tick;
        clock->advance(20ms);
        auto f = next_item(m.output);
        ASSERT_TRUE(f) << tick;
        EXPECT_EQ(*f, ramp(320, static_cast<std::int16_t>(tick)));
    }
    EXPECT_FALSE(worker_went_on.load());
    release.set_value();
    settle();
    EXPECT_TRUE(worker_went_on.load());
}

TEST(MixerSpawn, RatesNoFrameCanBeCutFromAreRefused) {
    TestApp t;
    for (std::uint32_t rate : {0u, 1u, 49u, 192'001u}) {
        auto [tx, rx] = lib::channel<audio::Block>(1);
        auto r = transcription::mix::spawn(t.app, rate, tx);
        ASSERT_FALSE(r) << rate;
        EXPECT_EQ(r.error().rate, rate);
    }
}

// Every other tick comes 7 ms late, as on a busy machine; the sources keep delivering 20 ms
// every 20 ms. Nothing is lost: the delay is made up, never more than one extra frame a tick.
TEST_F(MixerTask, LateTicksDelayTheAudioWithoutLosingIt) {
    auto m = spawn(16000);
    m.inputs.system.reset();
    std::size_t sent = 0;
    std::vector<std::int16_t> in;
    std::vector<std::int16_t> out;
    auto elapsed = 0ms;
    for (int step = 0; step < 80; ++step) {
        const auto d = step % 2 == 0 ? 27ms : 20ms;
        elapsed += d;
        for (; static_cast<long>(sent + 1) * 20 <= elapsed.count(); ++sent) {
            auto block = ramp(320, static_cast<std::int16_t>(sent * 320 % 20000));
            in.insert(in.end(), block.begin(), block.end());
            ASSERT_EQ(m.inputs.mic.try_send(std::move(block)), lib::SendStatus::sent);
        }
        advance(d);
        std::size_t this_tick = 0;
        while (auto f = m.output.try_receive()) {
            out.insert(out.end(), f->begin(), f->end());
            ++this_tick;
        }
        EXPECT_LE(this_tick, 2u) << "step " << step;
    }
    // At most the last two frames are still waiting for their ticks; none is lost.
    ASSERT_GE(out.size() + 2 * 320, in.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
}

// On the machine's clock, as a recording runs them: once their first ticks have made what they
// keep (the frame pool, the timer's wait, the blocks asio recycles), the mixer's tick and the
// bridge's pump behind it allocate nothing on the audio lane they run on, whatever allocates
// (malloc and its kin, not only `new`).
TEST(AudioLane, TheMixersTickAndTheBridgesPumpAllocateNothingOnceWarm) {
    TestApp t({.virtual_clock = false});
    auto [out_tx, out_rx] = lib::channel<audio::Block>(64); // as the room socket's audio queue
    auto bridge = std::make_shared<transcription::Bridge>();
    ASSERT_TRUE(bridge->retarget(out_tx, std::nullopt));
    out_tx.reset();
    auto bridged = transcription::start_bridge(t.app, bridge);
    auto inputs = transcription::mix::spawn(t.app, 16000, bridged.audio);
    ASSERT_TRUE(inputs);
    bridged.audio.reset();
    inputs->system.reset();
    // A block ahead of each frame taken, as a capture channel delivers them.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(inputs->mic.try_send(audio::Block(320, 3)), lib::SendStatus::sent);
    std::optional<std::uint64_t> warm;
    for (int frame = 0; frame < 60; ++frame) {
        auto f = next_item(out_rx);
        ASSERT_EQ(inputs->mic.try_send(audio::Block(320, 3)), lib::SendStatus::sent);
        ASSERT_TRUE(f) << frame;
        EXPECT_EQ(*f, audio::Block(320, 3));
        if (frame == 9) warm = test::allocations_of("zel-audio");
    }
    const auto after = test::allocations_of("zel-audio");
    if (!warm || !after) GTEST_SKIP() << "allocations are not counted in this build";
    EXPECT_EQ(*after - *warm, 0u);
    inputs->mic.reset();
    bridged.text.reset();
    while (next_item(out_rx)) {
    } // the frames left go out, then the mixer, the pump and the bridge end
    EXPECT_TRUE(out_rx.finished());
    EXPECT_TRUE(bridge->closed());
}

} // namespace
} // namespace zel::test
