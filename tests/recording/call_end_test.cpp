// The still-going question during a real recording: the room's signals ask it, the answer
// keep reaches the room as "confirm", stop and the deadline end the recording, and a stop
// withdraws a pending question.
#include "support.hpp"

#include "call/end_watch.hpp"

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

class CallEnd : public RecordingFixture {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        app.states().emplace<call::end_watch::EndWatch>();
        add_meeting("m1", "Reunião");
        ASSERT_TRUE(record("m1"));
        room = room_of("m1");
        ASSERT_TRUE(room);
    }

    std::optional<Json> question() {
        auto all = payloads("recording:question");
        if (all.empty()) return std::nullopt;
        return Json::parse(all.back());
    }
    bool recording() { return app.state<transcription::Live>().state().recording; }
    void answer(std::uint64_t id, bool keep) {
        auto out = call(app, "recording_question_answer",
                        R"({"id":)" + std::to_string(id) + R"(,"keep":)" + (keep ? "true" : "false") + "}");
        ASSERT_TRUE(out.reply.ok);
        EXPECT_TRUE(out.reply.value.is_null());
    }
    // Moves the clock a second at a time (the capture channels tick on it too).
    void pass(std::chrono::seconds total) {
        for (auto s = 0s; s < total; s += 1s) advance(1s);
    }

    std::shared_ptr<fake::FakeRoom> room;
};

TEST_F(CallEnd, SilenceAsksAndKeepSendsConfirmToTheRoom) {
    const auto asked_at = clock->now_ms();
    room->send(R"({"type":"idle","asleep":true})");
    ASSERT_TRUE(eventually([&] { return question().has_value(); }));
    auto q = *question();
    EXPECT_EQ(q["motivo"], "silencio");
    EXPECT_EQ(q["meetingId"], "m1");
    EXPECT_EQ(q["prazoMs"], asked_at + 30'000);
    EXPECT_FALSE(q.contains("horas"));
    answer(q["id"].get<std::uint64_t>(), true);
    ASSERT_TRUE(room->wait_for([&] {
        for (const auto& m : room->messages())
            if (m == Json{{"type", "confirm"}}) return true;
        return false;
    }));
    EXPECT_TRUE(question()->is_null());
    // The recording goes on past the old deadline.
    pass(31s);
    EXPECT_TRUE(recording());
}

TEST_F(CallEnd, NoAnswerByTheClampedDeadlineStopsTheRecording) {
    const auto asked_at = clock->now_ms();
    room->send(R"({"type":"confirm","hours":4,"deadlineS":5})");
    ASSERT_TRUE(eventually([&] { return question().has_value(); }));
    EXPECT_EQ((*question())["prazoMs"], asked_at + 15'000);
    EXPECT_EQ((*question())["horas"], 4);
    pass(14s);
    EXPECT_TRUE(recording());
    pass(1s);
    ASSERT_TRUE(eventually([&] { return !recording(); }));
    EXPECT_TRUE(question()->is_null());
}

TEST_F(CallEnd, StopAnswersEndTheRecordingAndAStopWithdrawsTheQuestion) {
    room->send(R"({"type":"idle","asleep":true})");
    ASSERT_TRUE(eventually([&] { return question().has_value(); }));
    answer((*question())["id"].get<std::uint64_t>(), false);
    ASSERT_TRUE(eventually([&] { return !recording(); }));

    // A new recording, a question, and the user stops the transcription meanwhile.
    ASSERT_TRUE(record("m1"));
    room = room_of("m1");
    room->send(R"({"type":"confirm","hours":1,"deadlineS":60})");
    ASSERT_TRUE(eventually([&] { return question().has_value() && !question()->is_null(); }));
    EXPECT_EQ((*question())["id"], 2);
    ASSERT_TRUE(call(app, "stop_transcription").reply.ok);
    EXPECT_TRUE(question()->is_null());
    EXPECT_TRUE(call(app, "recording_question").reply.value.is_null());
}

} // namespace
} // namespace zel::test
