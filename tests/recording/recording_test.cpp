/*
 * Exercises the life of a meeting recording: the start, its refusals, replacement by a newer
 * start, the messages its room sends, and the stop. A start goes in either as a command or
 * directly through the fixture, and what comes out is read from replies, emitted events, log lines
 * and stored segments. Time is virtual, so waits and timed work move on when a test advances the
 * clock. The room answers asynchronously, so a test first waits for an event or a frame and then
 * checks what it holds. A recording still running at the end of a test is stopped by the fixture's
 * tear-down.
 */
#include "support.hpp"

#include "domain/json/strict.hpp"
#include "storage/store.hpp"

#include <algorithm>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;
using transcription::LiveState;

using Recording = RecordingFixture;


// Asking for the state emits no event while a stop emits one even with nothing to stop: a single
// payload after both calls shows it.
TEST_F(Recording, NothingRecordingAnswersAndRepublishesTheIdleState) {
    auto state = call(app, "transcription_state");
    ASSERT_TRUE(state.handled);
    EXPECT_EQ(json::write(state.reply.value), idle_json);

    auto stopped = call(app, "stop_transcription");
    EXPECT_EQ(json::write(stopped.reply.value), idle_json);
    EXPECT_EQ(payloads("transcription:state"), std::vector<std::string>{idle_json});
}

TEST_F(Recording, StartJoinsConnectsSendsHintsFirstAndPublishesTheState) {
    add_meeting("m1", "Planejamento");
    ASSERT_TRUE(store->append_segment("m1", domain::SpeakerSource::Me, 90'000, "antes", std::nullopt));
    const auto started_at = clock->now_ms();

    auto started = record("m1", "en");
    ASSERT_TRUE(started) << started.error().code();
    // The origin is set back by the last stored segment's 90,000 ms, so the transcript's time goes
    // on from there: with the clock at 1,000,000 the origin is 910,000, and the new recording
    // begins at 90,000.
    EXPECT_EQ(*started, (LiveState{true, "m1", started_at - 90'000, true}));
    EXPECT_EQ(payloads("transcription:state"),
              std::vector<std::string>{json::write(json::to_value(*started))});
    EXPECT_EQ(json::write(call(app, "transcription_state").reply.value), json::write(json::to_value(*started)));

    auto room = room_of("m1");
    ASSERT_TRUE(room);
    // The hints reach the fake room some time after the start has answered, and at(0) needs a
    // message to be there.
    ASSERT_TRUE(room->wait_for([&] { return !room->messages().empty(); }));
    EXPECT_EQ(room->messages().at(0)["type"], "hints");
    EXPECT_EQ(room->messages().at(0)["language"], "en");
    EXPECT_TRUE(live::audio_room_of(app, "m1"));

    // The microphone's samples reach the room in frames of rate/50 samples.
    const std::vector<float> loud(960, 0.25f);
    // Each tick hands over 960 samples for 20 ms, a pace of 48,000 a second. Ten ticks make 200 ms
    // of sound, well above the three frames waited for.
    for (int tick = 0; tick < 10; ++tick) {
        sound->deliver("mic", std::span<const float>(loud));
        advance(20ms);
    }
    ASSERT_TRUE(room->wait_for([&] { return room->binary_count() >= 3; }));
    // Text messages such as the hints are among the frames too, so only binary ones are measured:
    // 16,000 / 50 = 320 samples of two bytes, 640 bytes in all.
    for (const auto& frame : room->frames())
        if (frame.binary) EXPECT_EQ(frame.size, 16'000 / 50 * 2);

    // The stop releases the room's audio and publishes the idle state.
    EXPECT_EQ(json::write(call(app, "stop_transcription").reply.value), idle_json);
    EXPECT_EQ(payloads("transcription:state").back(), idle_json);
    EXPECT_FALSE(live::audio_room_of(app, "m1"));
    EXPECT_EQ(app.state<transcription::Live>().state(), transcription::idle_state());
}

TEST_F(Recording, ThreeFailedSocketAttemptsGiveUpWithTheRoomCode) {
    add_meeting("m1");
    fake::RoomScript refusing;
    refusing.accept = false;
    live->set_room_script(refusing);
    const auto before = clock->steady_now();

    // The start is kept pending as a future because the clock has to move while it runs: settles()
    // advances it in steps of 100 ms, which is also why the time spent is checked as a lower
    // bound.
    auto started = start_recording("m1");
    ASSERT_TRUE(settles(started));
    auto result = started.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "live_room");
    EXPECT_GE(clock->steady_now() - before, 4s);
    EXPECT_EQ(logs->count({"a sala de transcrição não abriu", "tentativa"}), 3u);
    EXPECT_EQ(result.error().text(), "a sala de transcrição não conectou");
    EXPECT_FALSE(live::audio_room_of(app, "m1"));
    // Nothing was recording before, so a failed start has no change to announce. A failed
    // replacement does announce the idle state.
    EXPECT_TRUE(payloads("transcription:state").empty());
    // No line of the start holds the room's token.
    auto room = live->socket(live->room_ids().at(0));
    EXPECT_EQ(logs->text().find(room->token()), std::string::npos);
}

// Frames hold rate / 50 samples in whole numbers, so a rate of 40 would give frames of 0 samples.
TEST_F(Recording, ARoomRateBelowFiftyFailsTheStartWithoutAnyFrame) {
    add_meeting("m1");
    fake::RoomScript slow;
    slow.ready = fake::ready_message(40);
    live->set_room_script(slow);
    auto started = start_recording("m1");
    ASSERT_TRUE(settles(started));
    auto result = started.get();
    ASSERT_FALSE(result);
    // A room that cannot be used, and no second attempt: the room will not change its rate.
    EXPECT_EQ(result.error().code(), "live_room");
    // One line each, against three for a socket that refuses: there was no retry. Both counts are
    // taken before the command below starts the same meeting again.
    EXPECT_EQ(logs->count({"sala: taxa de áudio recusada"}), 1u);
    EXPECT_EQ(logs->count({"a sala de transcrição não abriu", "stt_handshake"}), 1u);
    EXPECT_EQ(error_text(call(app, "start_transcription", R"({"meetingId":"m1"})").reply), "live_room");
    // Two starts have failed by now, yet this line is there once: the direct start handed its
    // error back as a value.
    EXPECT_EQ(logs->count({"transcrição ao vivo não iniciou", "a sala de transcrição não conectou"}), 1u);
    EXPECT_EQ(live->socket(live->room_ids().at(0))->binary_count(), 0u);
    EXPECT_FALSE(live::audio_room_of(app, "m1"));
}

TEST_F(Recording, AMicrophoneThatCannotOpenFailsWithItsKindAndEmitsNothing) {
    add_meeting("m1");
    // Both the default and the device go, so neither is left for the start to open.
    sound->set_default_input(std::nullopt);
    sound->remove("mic");
    auto started = call(app, "start_transcription", R"({"meetingId":"m1"})");
    EXPECT_EQ(error_text(started.reply), "no_input");
    EXPECT_TRUE(payloads("transcription:state").empty());
    EXPECT_EQ(app.state<transcription::Live>().state(), transcription::idle_state());
}

TEST_F(Recording, ANewStartReplacesTheRunningOneAndAFailedReplacementLeavesNothingShowing) {
    add_meeting("m1");
    add_meeting("m2");
    add_meeting("m3");
    ASSERT_TRUE(record("m1"));
    auto second = record("m2");
    ASSERT_TRUE(second);
    // The first recording went without an event of its own.
    auto states = payloads("transcription:state");
    // One state for m1's start and one for m2's; an idle state in between would make three.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_NE(states[1].find("\"m2\""), std::string::npos);
    EXPECT_TRUE(logs->has({"transcrição anterior encerrada para dar lugar à nova"}));

    // A replacement that fails: the interface is told nothing records, m2's audio is released.
    sound->set_default_input(std::nullopt);
    sound->remove("mic");
    auto third = record("m3");
    ASSERT_FALSE(third);
    EXPECT_EQ(payloads("transcription:state").back(), idle_json);
    EXPECT_FALSE(live::audio_room_of(app, "m2"));
    EXPECT_EQ(app.state<transcription::Live>().state(), transcription::idle_state());
}

// Four segments arrive and two are new: the second 42 repeats the first, and seq 7 matches the
// text already stored locally, so neither is announced.
TEST_F(Recording, RoomSegmentsAreStoredOnceAndAnnounced) {
    add_meeting("m1");
    ASSERT_TRUE(store->append_segment("m1", domain::SpeakerSource::Them, 1'000, "já dito aqui", std::nullopt));
    ASSERT_TRUE(record("m1"));
    auto room = room_of("m1");
    ASSERT_TRUE(room);
    // The stored segment at 1,000 ms puts the start at that point of the transcript, so five
    // seconds later the room's segments are stamped 6,000.
    clock->advance(5s);

    room->send(R"({"type":"segment","seq":42,"text":"bom dia","speaker":"A"})");
    room->send(R"({"type":"segment","seq":42,"text":"bom dia","speaker":"A","replay":true})");
    room->send(R"({"type":"segment","seq":7,"text":"já dito aqui","replay":true})");
    room->send(R"({"type":"segment","seq":-3,"text":"fim"})");
    // The room's messages are handled in order: once the last one's event is out, all were.
    room->send(R"({"type":"resumed"})");
    ASSERT_TRUE(eventually([&] { return !payloads("transcription:resumed").empty(); }));
    settle();

    auto segments = payloads("transcription:segment");
    ASSERT_EQ(segments.size(), 2u);
    // Checked on the raw text, since the position of the first key is part of what is expected.
    EXPECT_EQ(segments[0].find(R"({"id":)"), 0u);
    auto first = Json::parse(segments[0]);
    EXPECT_EQ(first["speakerLabel"], "A");
    EXPECT_EQ(first["meetingId"], "m1");
    EXPECT_EQ(first["turn"], "42");
    EXPECT_EQ(first["source"], "them");
    EXPECT_EQ(first["atMs"], 1'000 + 5'000); // the transcript goes on after its last segment
    EXPECT_EQ(first["isFinal"], true);
    EXPECT_FALSE(first.contains("speaker"));
    EXPECT_EQ(Json::parse(segments[1])["turn"], "-3");

    auto rows = store->list_segments("m1");
    ASSERT_TRUE(rows);
    // The local row, seq 42 and seq -3.
    EXPECT_EQ(rows->size(), 3u); // the local row adopted seq 7
}

TEST_F(Recording, TheRoomsNoteAndPresenceReachTheWindowsAsTheyCame) {
    add_meeting("m1");
    ASSERT_TRUE(record("m1"));
    auto room = room_of("m1");
    ASSERT_TRUE(room);
    room->send(R"({"type":"note","update":"AQID"})");
    room->send(R"({"type":"presence","state":"BAUG"})");
    // The note was sent first and the room's messages are handled in order, so waiting for the
    // presence covers both.
    ASSERT_TRUE(eventually([&] { return !payloads("live:presence").empty(); }));
    EXPECT_EQ(payloads("live:note"), std::vector<std::string>{R"({"meetingId":"m1","update":"AQID"})"});
    EXPECT_EQ(payloads("live:presence"), std::vector<std::string>{R"({"meetingId":"m1","update":"BAUG"})"});
}

TEST_F(Recording, NobodyConfirmingStopsTheRecordingAndSaysWhy) {
    add_meeting("m1");
    ASSERT_TRUE(record("m1"));
    room_of("m1")->send(R"({"type":"paused","reason":"sem_confirmacao"})");
    // The stop runs in a task of its own, so the idle state and the failure may come either way round.
    ASSERT_TRUE(eventually([&] { return payloads("transcription:state").size() == 2 && !payloads("transcription:failed").empty(); }));
    EXPECT_EQ(payloads("transcription:state").back(), idle_json);
    EXPECT_EQ(payloads("transcription:failed"), std::vector<std::string>{R"({"source":"them","reason":"sem_confirmacao"})"});
    EXPECT_FALSE(live::audio_room_of(app, "m1"));
}

// One point at the start, one at 30 s, one at 60 s and the last from the stop.
TEST_F(Recording, ASessionOfSixtyFiveSecondsHasFourPoints) {
    add_meeting("m1", "Planejamento");
    ASSERT_TRUE(record("m1"));
    auto points = [&] {
        std::vector<Json> out;
        for (const auto& r : fake->requests())
            if (r.path == "/api/v1/sessions") out.push_back(Json::parse(r.body));
        return out;
    };
    settle();
    ASSERT_EQ(points().size(), 1u);
    for (int half_minute = 1; half_minute <= 2; ++half_minute) {
        advance(30s);
        ASSERT_EQ(points().size(), std::size_t(1 + half_minute));
    }
    // At 65 s the next half minute is not complete, so the count stays at three until the stop.
    advance(5s);
    EXPECT_EQ(points().size(), 3u);
    (void)transcription::stop(app);
    settle();
    ASSERT_EQ(points().size(), 4u);
    auto all = points();
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(all[i]["ended"], false);
    EXPECT_EQ(all[3]["ended"], true);
    // The same id in the first and the last point ties them to one session.
    EXPECT_EQ(all[3]["id"], all[0]["id"]);
    EXPECT_EQ(all[0]["meetingTitle"], "Planejamento");
}

} // namespace
} // namespace zel::test
