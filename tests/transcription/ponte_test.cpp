// The room bridge: pumps into swappable targets, their send limits on the virtual clock, and
// the bridge's close.
#include "support.hpp"
#include "transcription/base/ponte.hpp"

namespace zel::test {
namespace {

using transcription::Ponte;

audio::Block block(std::int16_t n) { return audio::Block(4, n); }

class PonteTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        ponte = std::make_shared<Ponte>();
    }

    std::shared_ptr<Ponte> ponte;
};

TEST_F(PonteTest, BlocksBeforeTheFirstTargetAreDroppedThenFlowInOrder) {
    auto inputs = transcription::ligar_ponte(app, ponte);
    ASSERT_EQ(inputs.audio.try_send(block(1)), lib::SendStatus::sent);
    ASSERT_EQ(inputs.text.try_send("antes"), lib::SendStatus::sent);
    // The pumps take them and, with no target, drop them.
    settle();
    ASSERT_EQ(inputs.audio.size(), 0u);
    ASSERT_EQ(inputs.text.size(), 0u);
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(64);
    auto [text_tx, text_rx] = lib::channel<std::string>(64);
    ASSERT_TRUE(ponte->trocar(audio_tx, text_tx));
    for (std::int16_t n = 2; n <= 4; ++n) ASSERT_EQ(inputs.audio.try_send(block(n)), lib::SendStatus::sent);
    ASSERT_EQ(inputs.text.try_send("depois"), lib::SendStatus::sent);
    for (std::int16_t n = 2; n <= 4; ++n) EXPECT_EQ(next_item(audio_rx), block(n));
    EXPECT_EQ(next_item(text_rx), "depois");
    EXPECT_EQ(audio_rx.try_receive(), std::nullopt);
}

TEST_F(PonteTest, AFullTargetDelaysEachItemByItsLimitAndThenDropsIt) {
    struct Case {
        bool audio;
        std::chrono::milliseconds limit;
    } cases[] = {{true, 500ms}, {false, 2000ms}};
    for (const auto& c : cases) {
        TestApp t; // no deadline left over from the last case
        auto bridge = std::make_shared<Ponte>();
        auto inputs = transcription::ligar_ponte(t.app, bridge);
        auto [audio_tx, audio_rx] = lib::channel<audio::Block>(1); // a stalled socket's queue
        auto [text_tx, text_rx] = lib::channel<std::string>(1);
        ASSERT_TRUE(bridge->trocar(audio_tx, text_tx));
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

TEST_F(PonteTest, SwappingTheTargetLosesNothingQueuedInTheInputs) {
    auto inputs = transcription::ligar_ponte(app, ponte);
    auto [dead_tx, dead_rx] = lib::channel<audio::Block>(1); // a socket that stopped reading
    ASSERT_TRUE(ponte->trocar(dead_tx, std::nullopt));
    for (std::int16_t n = 1; n <= 6; ++n) ASSERT_EQ(inputs.audio.try_send(block(n)), lib::SendStatus::sent);
    settle(); // 1 sits in the dead queue, 2 waits on it, 3–6 wait in the input
    auto [new_tx, new_rx] = lib::channel<audio::Block>(64);
    ASSERT_TRUE(ponte->trocar(new_tx, std::nullopt));
    advance(500ms); // the block in flight gives up; the rest reach the new socket
    for (std::int16_t n = 3; n <= 6; ++n) EXPECT_EQ(next_item(new_rx), block(n));
    EXPECT_EQ(dead_rx.try_receive(), block(1));
}

TEST_F(PonteTest, WithoutATextTargetTextsAreDroppedUntilOneIsInstalled) {
    auto inputs = transcription::ligar_ponte(app, ponte);
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(64);
    auto [text_tx, text_rx] = lib::channel<std::string>(64);
    ASSERT_TRUE(ponte->trocar(audio_tx, text_tx));
    ASSERT_TRUE(ponte->trocar(audio_tx, std::nullopt));
    EXPECT_FALSE(ponte->text_target());
    ASSERT_EQ(inputs.text.try_send("perdido"), lib::SendStatus::sent);
    ASSERT_EQ(inputs.audio.try_send(block(1)), lib::SendStatus::sent);
    EXPECT_EQ(next_item(audio_rx), block(1));
    settle();
    ASSERT_EQ(inputs.text.size(), 0u);
    ASSERT_TRUE(ponte->trocar(audio_tx, text_tx));
    ASSERT_EQ(inputs.text.try_send("entregue"), lib::SendStatus::sent);
    EXPECT_EQ(next_item(text_rx), "entregue");
}

TEST_F(PonteTest, TheEndOfTheTextInputAloneLeavesTheAudioPathWorking) {
    auto inputs = transcription::ligar_ponte(app, ponte);
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(64);
    auto [text_tx, text_rx] = lib::channel<std::string>(64);
    ASSERT_TRUE(ponte->trocar(audio_tx, text_tx));
    inputs.text.reset();
    ASSERT_EQ(inputs.audio.try_send(block(7)), lib::SendStatus::sent);
    EXPECT_EQ(next_item(audio_rx), block(7));
    EXPECT_FALSE(ponte->closed());
    EXPECT_TRUE(ponte->audio_target() && ponte->text_target());
}

TEST_F(PonteTest, TheEndOfTheAudioInputClosesTheBridgeAndReleasesTheSocket) {
    auto inputs = transcription::ligar_ponte(app, ponte);
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(64);
    auto [text_tx, text_rx] = lib::channel<std::string>(64);
    ASSERT_TRUE(ponte->trocar(audio_tx, text_tx));
    audio_tx.reset(); // the bridge now holds the socket's only audio sender
    inputs.audio.reset();
    settle();
    ASSERT_TRUE(ponte->closed());
    EXPECT_FALSE(ponte->audio_target());
    EXPECT_FALSE(ponte->text_target());
    EXPECT_TRUE(audio_rx.finished()); // the socket's writer closes it
    // A reconnection that finishes after the recording's audio ended attaches nothing.
    auto [late_tx, late_rx] = lib::channel<audio::Block>(64);
    EXPECT_FALSE(ponte->trocar(late_tx, text_tx));
    EXPECT_FALSE(ponte->audio_target());
    EXPECT_FALSE(ponte->text_target());
}

} // namespace
} // namespace zel::test
