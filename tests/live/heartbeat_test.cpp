/*
 * Tests the loop that posts a machine's state to a shared room at an interval, and the ways that
 * loop ends. A test joins a meeting, registers an interest in the room, moves a controlled clock,
 * then reads the requests a fake server recorded. Registering starts or wakes the loop, and
 * releasing the last interest leads to a leave beat three seconds later. Scripted replies stand
 * for refusals and elections, so they are set after the join when they must not reach it. The last
 * part checks who may be invited to a room.
 */
#include "support.hpp"

namespace zel::test {
namespace {

using fake::Reply;
using live::Role;
using Json = nlohmann::ordered_json;

// Helpers read the fake server's record of requests, so a beat counts when it has arrived there
// and not when the loop believes it was sent.
class Heartbeat : public LiveFixture {
protected:
    // A meeting joined in the recording mode, its room handle.
    live::JoinedRoom joined(const std::string& id = "m1", std::optional<std::int64_t> heartbeat_ms = std::nullopt) {
        // The interval has to be set before the join, because the room handle takes its
        // beat_interval from the join. With nullopt the room names none.
        add_meeting(id);
        live->set_heartbeat_ms(heartbeat_ms);
        auto e = join(id);
        EXPECT_TRUE(e);
        // EXPECT is used because a gtest ASSERT can't stand in a function that returns a value.
        // After a failed join the test goes on with an empty handle, and its later checks fail
        // too.
        return e.value_or(live::JoinedRoom{});
    }
    std::string route(const live::JoinedRoom& e) const { return "/api/v1/live/meetings/" + e.room; }
    // Joins go to the path without a room id, so they don't enter this count; joins() counts them
    // apart.
    std::size_t posts(const live::JoinedRoom& e) const { return fake->count("POST", route(e)); }
    // Everything the application does by itself has happened, and `n` beats reached the room.
    bool posts_reach(const live::JoinedRoom& e, std::size_t n) {
        // Background work has to run out before the count is read. The test is "at least", so a
        // test that must rule out an extra beat compares posts() itself.
        settle();
        return posts(e) >= n;
    }
    // The body of the last request to the room.
    std::string last_body(const live::JoinedRoom& e) const {
        // The whole record is walked and each match overwrites the one before, which leaves the
        // latest. The result is empty if nothing was posted to the room.
        std::string out;
        for (const auto& r : fake->requests())
            if (r.method == "POST" && r.path == route(e)) out = r.body;
        return out;
    }
    // One interval passes (once the loop waits), and its beat arrives.
    void beat(const live::JoinedRoom& e) {
        // Taken before the clock moves, as the beat may arrive during the advance and would then
        // be part of the baseline. A failing ASSERT here ends this helper, not the test that
        // called it.
        auto before = posts(e);
        advance(e.beat_interval);
        ASSERT_TRUE(posts_reach(e, before + 1)) << "no beat came";
    }
    std::size_t joins() const { return fake->count("POST", "/api/v1/live/meetings"); }
    // No beat a millisecond before `interval`, one at `interval`.
    void first_beat_after(const live::JoinedRoom& e, std::chrono::milliseconds interval) {
        // For 1500 ms the clock moves 1499 ms, where the count must be 0, then 1 ms more, where it
        // must be 1. This also shows that the first registration doesn't beat at once. The room
        // must not have had a beat before the call.
        advance(interval - 1ms);
        EXPECT_EQ(posts(e), 0u);
        advance(1ms);
        ASSERT_EQ(posts(e), 1u);
    }
};

TEST_F(Heartbeat, BeatsAtTheRoomsIntervalWithTheMachinesState) {
    auto e = joined("m1", 1500);
    // This is what makes noteOpen true in the beat below; sendsAudio comes from the Recording role
    // registered next.
    shared_note::screen_opened(app, "m1");
    auto guard = live::register_interest(app, e, Role::Recording, "m1");
    first_beat_after(e, 1500ms);
    // The whole text is compared, so a changed key order fails as well as a changed value.
    EXPECT_EQ(last_body(e), R"({"canCaptureSystem":true,"left":false,"sendsAudio":true,"noteOpen":true,"copilot":false})");
    // One beat could come from a single timer; the second shows that the loop waits for the
    // interval again.
    beat(e);
    EXPECT_EQ(posts(e), 2u);
}

TEST_F(Heartbeat, WithoutAnIntervalFromTheRoomEveryFiveSeconds) {
    auto e = joined();
    auto guard = live::register_interest(app, e, Role::Note, "m1");
    first_beat_after(e, 5000ms);
    // The search starts at sendsAudio, so this test leaves canCaptureSystem and left unchecked. A
    // Note interest sends no audio, and no note screen was opened here.
    EXPECT_NE(last_body(e).find(R"("sendsAudio":false,"noteOpen":false,"copilot":false)"), std::string::npos);
}

TEST_F(Heartbeat, TheRoomIsLeftThreeSecondsAfterTheLastInterest) {
    auto e = joined();
    auto guard = live::register_interest(app, e, Role::Recording, "m1");
    // Lets the loop start and reach its wait before the release, so that the three seconds are
    // measured against a running loop.
    settle();
    guard.release();
    advance(2999ms); // the loop's wait and the delayed leave both run on the clock
    EXPECT_EQ(posts(e), 0u);
    EXPECT_TRUE(app.state<live::Rooms>().view(e.room));
    // The delay completes at exactly 3000 ms. The leave beat goes out first among this room's
    // posts, since the five second interval was never reached, and the record is removed with it.
    advance(1ms);
    ASSERT_EQ(posts(e), 1u);
    EXPECT_EQ(last_body(e), R"({"canCaptureSystem":false,"left":true})");
    EXPECT_FALSE(app.state<live::Rooms>().view(e.room));
    EXPECT_TRUE(logs->has({"saiu da reunião compartilhada", e.room}));
}

TEST_F(Heartbeat, AnInterestBackWithinThreeSecondsKeepsTheLoop) {
    auto e = joined();
    auto first = live::register_interest(app, e, Role::Recording, "m1");
    settle();
    first.release();
    // The first release made a leave due at 3000 ms. The new interest arrives at 2000 ms, while
    // that leave is still pending.
    advance(2000ms);
    auto again = live::register_interest(app, e, Role::Note, "m1"); // wakes the running loop
    ASSERT_TRUE(posts_reach(e, 1));
    EXPECT_NE(last_body(e).find(R"("left":false,"sendsAudio":false)"), std::string::npos);
    EXPECT_TRUE(logs->has({"mais um interessado nesta sala", "papel=Nota"}));
    advance(1000ms); // past the first release's leave
    // The clock now stands at 3000 ms, when the first leave was due. The count stays at the single
    // wake beat, so the outdated leave did nothing.
    EXPECT_EQ(posts(e), 1u);
    auto view = app.state<live::Rooms>().view(e.room);
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->loop_alive);
    EXPECT_EQ(view->note_interests, 1u);

    // Alternating releases and registrations: only the last release's leave can act.
    again.release();
    // Registered without moving the clock, so the leave of `again` and that of `third` fall due at
    // the same moment, 3000 ms from here.
    auto third = live::register_interest(app, e, Role::Note, "m1");
    third.release();
    ASSERT_TRUE(posts_reach(e, 2)); // the wake of the third registration
    advance(3000ms);
    ASSERT_EQ(last_body(e), R"({"canCaptureSystem":false,"left":true})");
    EXPECT_FALSE(app.state<live::Rooms>().view(e.room));
}

TEST_F(Heartbeat, TheLeaveDelayRunsFromTheReleaseEvenWhenNoWorkerIsFree) {
    auto e = joined();
    auto guard = live::register_interest(app, e, Role::Note, "m1");
    // The loop must already be waiting before the workers are blocked below, or it could not start
    // at all until the gate opens.
    settle();
    // Every worker of the runtime held until the clock has moved: a wait that only begins once a
    // worker takes it up would begin after the three seconds passed, and never end.
    std::promise<void> gate;
    // A shared future lets each blocking task hold its own copy, and one set_value releases them
    // all.
    auto open = gate.get_future().share();
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of two. Twice
    // that many tasks are posted: 16 for eight threads, 4 for an unknown number.
    const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < 2 * workers; ++i) boost::asio::post(app.runtime().executor(), [open] { open.wait(); });
    guard.release();
    // The clock is moved directly while the workers are still held. The gate opens afterwards, so
    // the leave can succeed only if its deadline was fixed in release() itself.
    clock->advance(3000ms);
    gate.set_value();
    ASSERT_TRUE(posts_reach(e, 1));
    EXPECT_EQ(last_body(e), R"({"canCaptureSystem":false,"left":true})");
    EXPECT_FALSE(app.state<live::Rooms>().view(e.room));
}

TEST_F(Heartbeat, RecordingAndNoteShareOneLoopAndTheRoomHearsAudioStop) {
    auto e = joined();
    auto recording = live::register_interest(app, e, Role::Recording, "m1");
    settle();
    auto note = live::register_interest(app, e, Role::Note, "m1");
    ASSERT_TRUE(posts_reach(e, 1)); // at once, without waiting for the interval
    EXPECT_NE(last_body(e).find(R"("sendsAudio":true)"), std::string::npos);
    // The note interest remains, so this release causes no leave. It wakes the loop instead, and
    // the room learns that audio stopped without the clock moving.
    recording.release();
    ASSERT_TRUE(posts_reach(e, 2));
    EXPECT_NE(last_body(e).find(R"("sendsAudio":false)"), std::string::npos);
    auto view = app.state<live::Rooms>().view(e.room);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->recording_interests, 0u);
    EXPECT_EQ(view->note_interests, 1u);
}

TEST_F(Heartbeat, SourceIsToldOnlyWhenTheElectedAddressChanges) {
    auto e = joined();
    // The five replies are taken one per beat. The first gives x with me true. The second changes
    // elected but keeps the address, so it is silent. The empty object and the explicit null give
    // one event with a null address between them. The last names y without elected, which reads as
    // me false. Five beats thus make three events.
    fake->script("POST", "/api/v1/live/meetings/{room}",
                 {Reply::json(200, R"({"elected":true,"electedEmail":"x@zel.app"})"),
                  Reply::json(200, R"({"elected":false,"electedEmail":"x@zel.app"})"), Reply::json(200, "{}"),
                  Reply::json(200, R"({"elected":false,"electedEmail":null})"),
                  Reply::json(200, R"({"electedEmail":"y@zel.app","extra":1})")});
    auto guard = live::register_interest(app, e, Role::Recording, "m1");
    for (int i = 0; i < 5; ++i) beat(e);
    settle();
    auto r = e.room;
    EXPECT_EQ(payloads("live:source"),
              (std::vector<std::string>{R"({"liveMeetingId":")" + r + R"(","email":"x@zel.app","me":true})",
                                        R"({"liveMeetingId":")" + r + R"(","email":null,"me":false})",
                                        R"({"liveMeetingId":")" + r + R"(","email":"y@zel.app","me":false})"}));
}

TEST_F(Heartbeat, ARecordingRejoinsThreeTimesThenStopsAtTheFourthRefusal) {
    auto e = joined();
    // The callback holds its own share of the counter, and the atomic lets it count from a runtime
    // thread while the test reads.
    auto stops = std::make_shared<std::atomic<int>>(0);
    // The callback is run when the room is lost for good. The returned holder has to stay in
    // scope, as it is what marks m1 as being recorded.
    auto recording = meetings::open_rooms(app).open(meetings::Holder::Recording, "m1", std::nullopt,
                                                    [stops] { ++*stops; });
    // 403, a server failure (ignored), 403, an accepted beat (the count starts again), then four 403.
    fake->script("POST", "/api/v1/live/meetings/{room}",
                 {Reply::json(403, "{}"), Reply::json(503, "{}"), Reply::json(403, "{}"), Reply::json(200, "{}"),
                  Reply::json(403, "{}"), Reply::json(403, "{}"), Reply::json(403, "{}"), Reply::json(403, "{}")});
    auto guard = live::register_interest(app, e, Role::Recording, "m1");
    // The baseline includes the first join. The seven beats below hold five 403 replies (beats 1,
    // 3, 5, 6 and 7), each followed by a rejoin, which gives the five extra joins.
    auto joins_before = joins();
    for (int i = 0; i < 7; ++i) beat(e);
    EXPECT_EQ(joins(), joins_before + 5);
    EXPECT_EQ(stops->load(), 0);
    // Beats 5 to 8 are refused without an accepted one between them. The first three of these
    // rejoin; the fourth stops the recording and adds no join.
    beat(e); // the fourth refusal in a row
    // Eight scripted beats plus the leave make nine. The leave is sent without waiting three
    // seconds, as the clock isn't moved here.
    ASSERT_TRUE(posts_reach(e, 9)); // and the leave beat
    EXPECT_EQ(last_body(e), R"({"canCaptureSystem":false,"left":true})");
    EXPECT_EQ(joins(), joins_before + 5);
    EXPECT_EQ(logs->count({"a sala tinha recusado o ponto — a gravação voltou para ela"}), 5u);
    EXPECT_EQ(logs->count({"a sala segue recusando — a gravação para", e.room}), 1u);
    EXPECT_EQ(stops->load(), 1);
    EXPECT_EQ(payloads("transcription:failed"), std::vector<std::string>{R"({"source":"them","reason":"sala_perdida"})"});
    // The recording still holds its interest: the record stays, without a loop.
    auto view = app.state<live::Rooms>().view(e.room);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->loop_alive);
}

TEST_F(Heartbeat, ARejoinIntoAnotherRoomStopsTheRecording) {
    auto e = joined();
    auto stops = std::make_shared<std::atomic<int>>(0);
    auto recording = meetings::open_rooms(app).open(meetings::Holder::Recording, "m1", std::nullopt,
                                                    [stops] { ++*stops; });
    fake->script("POST", "/api/v1/live/meetings/{room}", {Reply::json(401, "{}")});
    // Scripted after joined(), which would otherwise take this reply itself. The 401 sets off a
    // rejoin as a 403 does, and the rejoin answers with a room other than the one being recorded.
    fake->script("POST", "/api/v1/live/meetings",
                 {Reply::json(200, R"({"liveMeetingId":"outra","audio":{"url":"ws://x","token":"t"}})")});
    auto guard = live::register_interest(app, e, Role::Recording, "m1");
    beat(e);
    // The second post still goes to the old room's route, after the refused beat.
    ASSERT_TRUE(posts_reach(e, 2));
    EXPECT_EQ(stops->load(), 1);
    EXPECT_TRUE(logs->has({"a reunião ganhou outra sala — a gravação para", "de=" + e.room, "para=outra"}));
}

TEST_F(Heartbeat, ARefusedNoteLeavesAtOnceAndItsRecordGoesAfterTheGuard) {
    auto e = joined();
    fake->script("POST", "/api/v1/live/meetings/{room}", {Reply::json(403, R"({"error":"nao_participa"})")});
    auto guard = live::register_interest(app, e, Role::Note, "m1");
    auto joins_before = joins();
    beat(e);
    ASSERT_TRUE(posts_reach(e, 2));
    EXPECT_EQ(last_body(e), R"({"canCaptureSystem":false,"left":true})");
    EXPECT_TRUE(logs->has({"a sala recusou o bate-ponto — parando de acompanhá-la", "status=403", e.room}));
    // Unlike a recording, a note doesn't try to join again after a refusal.
    EXPECT_EQ(joins(), joins_before);
    auto v = app.state<live::Rooms>().view(e.room);
    // The loop has ended, but the guard still holds its interest, so the record stays until the
    // release below has run its three seconds.
    ASSERT_TRUE(v && !v->loop_alive);
    guard.release();
    advance(3000ms);
    EXPECT_FALSE(app.state<live::Rooms>().view(e.room));
    // The room was already left at the refusal, so the delayed removal sends no second leave beat.
    EXPECT_EQ(posts(e), 2u);
}

TEST_F(Heartbeat, StoppingWithoutARoomOnlyTouchesTheMeetingRecorded) {
    auto stops = std::make_shared<std::atomic<int>>(0);
    live::stop_recording_without_room(app, "m1"); // nothing recorded
    auto recording = meetings::open_rooms(app).open(meetings::Holder::Recording, "m1", std::nullopt,
                                                    [stops] { ++*stops; });
    // Another meeting's id must stop nothing and send no event, even though a recording is
    // running.
    live::stop_recording_without_room(app, "m2");
    EXPECT_EQ(stops->load(), 0);
    EXPECT_EQ(events->count("transcription:failed"), 0u);
    live::stop_recording_without_room(app, "m1");
    EXPECT_EQ(stops->load(), 1);
}

// Reuses the join and route helpers under a suite name of its own.
class Invitations : public Heartbeat {};

TEST_F(Invitations, OnlyTheOrganisationsExactDomainIsCalledIn) {
    auth::set_allowed_domain("velmora.com");
    auto e = joined();
    const std::string path = "/api/v1/live/meetings/" + e.room + "/participants";
    // The part after the @ must equal the domain, ignoring case. evilvelmora.com merely ends like
    // it, velmora.com.br merely begins like it, and the last entry has no @ at all. Ana and C are
    // left, hence two.
    run(live::invite(app, "m1",
                     {{"ana@velmora.com", "Ana"}, {"x@evilvelmora.com", "Intrusa"}, {"b@velmora.com.br", "B"},
                      {"C@VELMORA.COM", std::nullopt}, {"velmora.com", "Sem arroba"}}));
    ASSERT_EQ(fake->count("POST", path), 1u);
    auto room = live->room(e.room);
    ASSERT_TRUE(room);
    ASSERT_EQ(room->invited.size(), 2u);
    EXPECT_EQ(room->invited[0].dump(), R"({"email":"ana@velmora.com","name":"Ana"})");
    // The address is sent as it was written, though it was compared without case, and a missing
    // name is sent as null.
    EXPECT_EQ(room->invited[1].dump(), R"({"email":"C@VELMORA.COM","name":null})");
    EXPECT_TRUE(logs->has({"chamou gente para a sala", "quantos=2"}));

    // Nobody of the domain, or no room: no request, no line.
    run(live::invite(app, "m1", {{"x@evilvelmora.com", "Intrusa"}}));
    // This meeting is added but never joined, so it has no room to invite to.
    add_meeting("sem-sala");
    run(live::invite(app, "sem-sala", {{"ana@velmora.com", "Ana"}}));
    EXPECT_EQ(fake->count("POST", path), 1u);

    // The two invitations below take these replies in order. A lost connection and a refusal by
    // the server leave different log lines.
    fake->script("POST", "/api/v1/live/meetings/{room}/participants", {Reply::dropped(), Reply::json(500, "{}")});
    run(live::invite(app, "m1", {{"ana@velmora.com", "Ana"}}));
    run(live::invite(app, "m1", {{"ana@velmora.com", "Ana"}}));
    EXPECT_TRUE(logs->has({"o chamado não chegou à sala", e.room}));
    EXPECT_TRUE(logs->has({"a sala recusou o chamado", "status=500"}));
    // Signing out comes last, since the invitations above need the session.
    sign_out();
    run(live::invite(app, "m1", {{"ana@velmora.com", "Ana"}}));
    EXPECT_TRUE(logs->has({"sem sessão para chamar alguém para a sala", e.room}));
}

} // namespace
} // namespace zel::test
