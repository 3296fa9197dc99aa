// A recording whose room drops the socket: the way back on the schedule, with the hints first
// on every new socket, and the giving up.
#include "support.hpp"

#include "transcription/forward.hpp"

#include <algorithm>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* dropped_json = R"({"source":"them","reason":"sala_caiu"})";
constexpr const char* gave_up_json = R"({"source":"them","reason":"sala_nao_voltou"})";

class Reconnect : public RecordingFixture {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        add_meeting("m1");
        ASSERT_TRUE(record("m1"));
        room = room_of("m1");
        ASSERT_TRUE(room);
        ASSERT_TRUE(room->wait_for([&] { return !room->messages().empty(); }));
    }

    // Drops the socket from the room's side and waits for the recording to hear it.
    void drop() {
        room->drop();
        ASSERT_TRUE(eventually([&] { return !payloads("transcription:failed").empty(); }));
        dropped_at = clock->steady_now();
    }

    // Moves the clock in steps of 250 ms until `done` holds (at most `limit` of virtual time).
    bool clock_until(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
        const auto until = clock->steady_now() + limit;
        while (!done()) {
            if (clock->steady_now() >= until) return false;
            advance(250ms);
        }
        return true;
    }

    // The text messages of the room's connection number `n` (1 for the first).
    std::vector<Json> messages_of(std::size_t n) const {
        std::vector<Json> out;
        for (const auto& f : room->frames())
            if (f.connection == n && !f.binary) out.push_back(f.json);
        return out;
    }
    std::size_t audio_frames_of(std::size_t n) const {
        auto frames = room->frames();
        return std::count_if(frames.begin(), frames.end(), [&](const auto& f) { return f.connection == n && f.binary; });
    }

    void speak() {
        const std::vector<float> loud(960, 0.25f);
        sound->deliver("mic", std::span<const float>(loud));
    }

    std::shared_ptr<fake::FakeRoom> room;
    std::chrono::steady_clock::time_point dropped_at{};
};

TEST_F(Reconnect, TheRoomComesBackOnTheFirstAttemptWithTheHintsFirstAndTheAudioFlowsAgain) {
    const auto hints = messages_of(1).at(0);
    drop();
    // The interface hears of the drop at once, before any wait.
    EXPECT_EQ(payloads("transcription:failed"), std::vector<std::string>{dropped_json});
    EXPECT_EQ(room->connections(), 1u);

    ASSERT_TRUE(clock_until([&] { return !payloads("transcription:reconnected").empty(); }));
    EXPECT_GE(clock->steady_now() - dropped_at, 1s);
    EXPECT_EQ(room->connections(), 2u);
    ASSERT_TRUE(room->wait_for([&] { return !messages_of(2).empty(); }));
    EXPECT_EQ(messages_of(2).at(0), hints);
    EXPECT_EQ(payloads("transcription:resumed"), std::vector<std::string>{R"("m1")"});
    EXPECT_EQ(payloads("transcription:reconnected"), std::vector<std::string>{R"("m1")"});
    auto names = names_of_events();
    auto resumed = std::find(names.begin(), names.end(), "transcription:resumed");
    EXPECT_LT(resumed, std::find(names.begin(), names.end(), "transcription:reconnected"));
    EXPECT_EQ(logs->count({"a conexão com a sala voltou", "tentativa"}), 1u);

    // The microphone reaches the new socket through the same bridge; the note sender too.
    // The frames cross a real socket to the room: spoken on the application's clock, then
    // awaited as they arrive.
    for (int tick = 0; tick < 10; ++tick) {
        speak();
        advance(20ms);
    }
    ASSERT_TRUE(room->wait_for([&] { return audio_frames_of(2) >= 2; })) << "frames: " << audio_frames_of(2);
    auto sender = app.state<transcription::Live>().note_sender();
    ASSERT_TRUE(sender);
    ASSERT_EQ(sender->try_send(stt::message_text(stt::ClientMessage{stt::ClientMessage::Confirm{}})), lib::SendStatus::sent);
    ASSERT_TRUE(room->wait_for([&] { return messages_of(2).size() >= 2; }));
    EXPECT_EQ(messages_of(2).back()["type"], "confirm");
    EXPECT_EQ(app.state<transcription::Live>().state().meeting_id, "m1");
    // Neither the start nor the way back wrote the room's token.
    EXPECT_EQ(logs->text().find(room->token()), std::string::npos);
}

TEST_F(Reconnect, TheRoomComingBackOnTheThirdAttemptWaitedOneTwoAndThreeSeconds) {
    drop();
    auto refusing = room->script();
    refusing.accept = false;
    room->set_script(refusing);
    // The clock only moves while the test polls, and the real work of an attempt (the join, the refused
    // socket) takes real time while it moves, so only lower bounds on the waits are exact.
    ASSERT_TRUE(clock_until([&] { return logs->count({"a sala ainda não voltou", "tentativa", "codigo"}) == 2; }));
    refusing.accept = true;
    room->set_script(refusing);
    ASSERT_TRUE(clock_until([&] { return !payloads("transcription:reconnected").empty(); }));
    EXPECT_GE(clock->steady_now() - dropped_at, 6s);
    EXPECT_EQ(logs->count({"a conexão com a sala voltou"}), 1u);
    EXPECT_EQ(logs->count({"a sala ainda não voltou"}), 2u); // back on the third attempt
    ASSERT_TRUE(room->wait_for([&] { return !messages_of(room->connections()).empty(); }));
    EXPECT_EQ(messages_of(room->connections()).at(0)["type"], "hints");
    EXPECT_EQ(payloads("transcription:failed"), std::vector<std::string>{dropped_json});
}

TEST_F(Reconnect, EightFailedAttemptsStopTheRecordingAndThenSaySo) {
    drop();
    auto refusing = room->script();
    refusing.accept = false;
    room->set_script(refusing);
    ASSERT_TRUE(clock_until([&] { return payloads("transcription:failed").size() == 2; }, 150s));
    EXPECT_GE(clock->steady_now() - dropped_at, 82s);
    EXPECT_EQ(logs->count({"a sala ainda não voltou", "tentativa"}), 8u);
    EXPECT_EQ(logs->count({"a sala não voltou — a gravação parou"}), 1u);
    EXPECT_EQ(payloads("transcription:failed").back(), gave_up_json);
    // The idle state comes before the reason.
    auto names = names_of_events();
    auto last_state = std::find(names.rbegin(), names.rend(), "transcription:state");
    auto last_failed = std::find(names.rbegin(), names.rend(), "transcription:failed");
    EXPECT_GT(last_state, last_failed);
    EXPECT_EQ(payloads("transcription:state").back(), idle_json);
    EXPECT_EQ(app.state<transcription::Live>().state(), transcription::idle_state());
    EXPECT_FALSE(live::audio_room_of(app, "m1"));
}

TEST_F(Reconnect, AStopDuringAWaitEndsTheWayBackQuietly) {
    drop();
    const auto joins = live->joins().size();
    advance(500ms);
    (void)transcription::stop(app);
    ASSERT_TRUE(clock_until([&] { return clock->steady_now() - dropped_at >= 90s; }));
    settle();
    EXPECT_EQ(live->joins().size(), joins); // no attempt asked the room to let it back in
    EXPECT_EQ(room->connections(), 1u);
    EXPECT_EQ(payloads("transcription:failed"), std::vector<std::string>{dropped_json});
    EXPECT_EQ(payloads("transcription:state"), (std::vector<std::string>{payloads("transcription:state").front(), idle_json}));
    EXPECT_EQ(logs->count({"a sala ainda não voltou"}), 0u);
}

TEST_F(Reconnect, ARoomBackAtAnotherRateIsGivenUpAtOnce) {
    drop();
    auto faster = room->script();
    faster.ready = fake::ready_message(24'000);
    room->set_script(faster);
    ASSERT_TRUE(clock_until([&] { return payloads("transcription:failed").size() == 2; }));
    EXPECT_EQ(logs->count({"a sala voltou pedindo outra taxa de áudio", "16000", "24000"}), 1u);
    EXPECT_EQ(room->connections(), 2u);
    EXPECT_EQ(payloads("transcription:failed").back(), gave_up_json);
    EXPECT_EQ(app.state<transcription::Live>().state(), transcription::idle_state());
}

} // namespace
} // namespace zel::test
