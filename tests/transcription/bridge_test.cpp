// The room bridge: pumps into swappable targets, their send limits on the virtual clock, and
// the bridge's close.
#include "support.hpp"
#include "transcription/base/bridge.hpp"

namespace zel::test {
namespace {

using transcription::Bridge;

audio::Block block(std::int16_t n) { return audio::Block(4, n); }

class BridgeTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        bridge = std::make_shared<Bridge>();
    }

    std::shared_ptr<Bridge> bridge;
};

TEST_F(BridgeTest, BlocksBeforeTheFirstTargetAreDroppedThenFlowInOrder) {
    auto inputs = transcription::start_bridge(app, bridge);
    ASSERT_EQ(inputs.audio.try_send(block(1)), lib::SendStatus::sent);
    ASSERT_EQ(inputs.text.try_send("antes"), lib::SendStatus::sent);
    // The pumps take them and, with no target, drop them.
    settle();
    ASSERT_EQ(inputs.audio.size(), 0u);
    ASSERT_EQ(inputs.text.size(), 0u);
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(64);
    auto [text_tx, text_rx] = lib::channel<std::string>(64);
    ASSERT_TRUE(bridge->retarget(audio_tx, text_tx));
    for (std::int16_t n = 2; n <= 4; ++n) ASSERT_EQ(inputs.audio.try_send(block(n)), lib::SendStatus::sent);
    ASSERT_EQ(inputs.text.try_send("depois"), lib::SendStatus::sent);
    for (std::int16_t n = 2; n <= 4; ++n) EXPECT_EQ(next_item(audio_rx), block(n));
    EXPECT_EQ(next_item(text_rx), "depois");
    EXPECT_EQ(audio_rx.try_receive(), std::nullopt);
}

TEST_F(BridgeTest, AFullTargetDelaysEachItemByItsLimitAndThenDropsIt) {
    struct Case {
        bool audio;
        std::chrono::milliseconds limit;
    } cases[] = {{true, 500ms}, {false, 2000ms}};
    for (const auto& c : cases) {
        TestApp t; // no deadline left over from the last case
        auto bridge = std::make_shared<Bridge>();
        auto inputs = transcription::start_bridge(t.app, bridge);
        auto [audio_tx, audio_rx] = lib::channel<audio::Block>(1); // a stalled socket's queue
        auto [text_tx, text_rx] = lib::channel<std::string>(1);
        ASSERT_TRUE(bridge->retarget(audio_tx, text_tx));
        for (std::int16_t n = 1; n <= 3; ++n) {
            auto status = c.audio ? inputs.audio.try_send(block(n)) : inputs.text.try_send(std::to_string(n));
            ASSERT_EQ(status, lib::SendStatus::sent);
        }
        // 1 fills the target, 2 waits for room, 3 waits in the input.
        t.advance(c.limit - 1ms);
        EXPECT_EQ(c.audio ? audio_rx.size() : text_rx.size(), 1u);
        EXPECT_EQ(c.audio ? inputs.audio.size() : inputs.text.size(), 1u);
        t.advance(1ms); // 2 is dropped; 3 now waits
        if (c.audio) {
            EXPECT_EQ(next_item(audio_rx), block(1));
            EXPECT_EQ(next_item(audio_rx), block(3));
        } else {
            EXPECT_EQ(next_item(text_rx), "1");
            EXPECT_EQ(next_item(text_rx), "3");
        }
        inputs.audio.reset();
        inputs.text.reset();
    }
}

TEST_F(BridgeTest, SwappingTheTargetLosesNothingQueuedInTheInputs) {
    auto inputs = transcription::start_bridge(app, bridge);
    auto [dead_tx, dead_rx] = lib::channel<audio::Block>(1); // a socket that stopped reading
    ASSERT_TRUE(bridge->retarget(dead_tx, std::nullopt));
    for (std::int16_t n = 1; n <= 6; ++n) ASSERT_EQ(inputs.audio.try_send(block(n)), lib::SendStatus::sent);
    settle(); // 1 sits in the dead queue, 2 waits on it, 3–6 wait in the input
    auto [new_tx, new_rx] = lib::channel<audio::Block>(64);
    ASSERT_TRUE(bridge->retarget(new_tx, std::nullopt));
    advance(500ms); // the block in flight gives up; the rest reach the new socket
    for (std::int16_t n = 3; n <= 6; ++n) EXPECT_EQ(next_item(new_rx), block(n));
    EXPECT_EQ(dead_rx.try_receive(), block(1));
}

TEST_F(BridgeTest, WithoutATextTargetTextsAreDroppedUntilOneIsInstalled) {
    auto inputs = transcription::start_bridge(app, bridge);
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(64);
    auto [text_tx, text_rx] = lib::channel<std::string>(64);
    ASSERT_TRUE(bridge->retarget(audio_tx, text_tx));
    ASSERT_TRUE(bridge->retarget(audio_tx, std::nullopt));
    EXPECT_FALSE(bridge->text_target());
    ASSERT_EQ(inputs.text.try_send("perdido"), lib::SendStatus::sent);
    ASSERT_EQ(inputs.audio.try_send(block(1)), lib::SendStatus::sent);
    EXPECT_EQ(next_item(audio_rx), block(1));
    settle();
    ASSERT_EQ(inputs.text.size(), 0u);
    ASSERT_TRUE(bridge->retarget(audio_tx, text_tx));
    ASSERT_EQ(inputs.text.try_send("entregue"), lib::SendStatus::sent);
    EXPECT_EQ(next_item(text_rx), "entregue");
}

TEST_F(BridgeTest, TheEndOfTheTextInputAloneLeavesTheAudioPathWorking) {
    auto inputs = transcription::start_bridge(app, bridge);
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(64);
    auto [text_tx, text_rx] = lib::channel<std::string>(64);
    ASSERT_TRUE(bridge->retarget(audio_tx, text_tx));
    inputs.text.reset();
    ASSERT_EQ(inputs.audio.try_send(block(7)), lib::SendStatus::sent);
    EXPECT_EQ(next_item(audio_rx), block(7));
    EXPECT_FALSE(bridge->closed());
    EXPECT_TRUE(bridge->audio_target() && bridge->text_target());
}

TEST_F(BridgeTest, TheEndOfTheAudioInputClosesTheBridgeAndReleasesTheSocket) {
    auto inputs = transcription::start_bridge(app, bridge);
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(64);
    auto [text_tx, text_rx] = lib::channel<std::string>(64);
    ASSERT_TRUE(bridge->retarget(audio_tx, text_tx));
    audio_tx.reset(); // the bridge now holds the socket's only audio sender
    inputs.audio.reset();
    settle();
    ASSERT_TRUE(bridge->closed());
    EXPECT_FALSE(bridge->audio_target());
    EXPECT_FALSE(bridge->text_target());
    EXPECT_TRUE(audio_rx.finished()); // the socket's writer closes it
    // A reconnection that finishes after the recording's audio ended attaches nothing.
    auto [late_tx, late_rx] = lib::channel<audio::Block>(64);
    EXPECT_FALSE(bridge->retarget(late_tx, text_tx));
    EXPECT_FALSE(bridge->audio_target());
    EXPECT_FALSE(bridge->text_target());
}

} // namespace
} // namespace zel::test
