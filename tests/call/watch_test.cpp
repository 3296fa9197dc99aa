// The call watchers with the application: the announcement of a call going on without a
// recording, and the still-going question while one runs, on the virtual clock.
#include "call/commands.hpp"
#include "call/events.hpp"
#include "support.hpp"
#include "dispatch/support.hpp"

namespace zel::test {
namespace {

using call::start_watch::WatchMemory;

// Drives the two call watchers through the fixture's scripted microphone users and virtual clock,
// and checks the events sent, the stored state and the command answers. The first half runs
// start-watch rounds by hand, with a memory carried between them. The second half needs an open
// recording and a started end watch before a question can be raised by the room, by silence or by
// a released microphone. A question then ends by an answer, its deadline or a withdrawal.
// Withdrawals are events too, with a null payload, so they count in the event totals.
class CallStart : public CallFixture {
protected:
    void round() { run(call::start_watch::round(app, memory)); }
    // The clock moves first, so the round sees the new time; waits of 8 s and 6 s after the first
    // round make 14 s of holding.
    void round_after(std::chrono::milliseconds wait) {
        clock->advance(wait);
        round();
    }
    std::vector<json::Value> announcements() const { return payloads("call:ongoing"); }
    // Carries sightings from one round to the next; with a new one each round, no hold time could
    // build up.
    WatchMemory memory;
};

TEST_F(CallStart, AnnouncesACallHeldFifteenSecondsWithoutARecording) {
    // Taken before the first round, because desdeMs is the time of the first sighting while
    // avisadaMs is the round that announced, 16 s later.
    const auto start = clock->now_ms();
    host->set_microphone_users({"parecord", "zoom"});
    round();
    round_after(8s);
    round_after(6s); // 14 s
    EXPECT_TRUE(announcements().empty());
    round_after(2s); // 16 s
    ASSERT_EQ(announcements().size(), 1u);
    auto expected = json::parse(R"({"app":"Zoom","titulo":null,"appId":"zoom","desdeMs":)" + std::to_string(start) +
                                R"(,"avisadaMs":)" + std::to_string(start + 16'000) + "}")
                        .value();
    EXPECT_EQ(announcements()[0], expected);
    // Announced once; the command answers the stored call.
    round_after(2s);
    EXPECT_EQ(announcements().size(), 1u);
    auto answer = call(app, "ongoing_call");
    ASSERT_TRUE(answer.handled);
    EXPECT_TRUE(answer.reply.ok);
    EXPECT_EQ(answer.reply.value, expected);

    // The application lets the microphone go: withdrawn within one round.
    host->set_microphone_users({"parecord"});
    // parecord still holds the microphone, so the withdrawal depends on the announced application
    // and not on the set being empty.
    round_after(2s);
    ASSERT_EQ(announcements().size(), 2u);
    EXPECT_TRUE(announcements()[1].is_null());
    EXPECT_TRUE(call(app, "ongoing_call").reply.value.is_null());
}

TEST_F(CallStart, ARecordingWithdrawsTheAnnouncementAndSilencesWhatItSaw) {
    host->set_microphone_users({"zoom"});
    round();
    round_after(16s);
    ASSERT_EQ(announcements().size(), 1u);
    record();
    round_after(2s);
    ASSERT_EQ(announcements().size(), 2u);
    EXPECT_TRUE(announcements()[1].is_null());
    // After the recording, the application that kept the microphone is not announced...
    recording.reset();
    // 20 s is beyond the hold time, so only the mark left by the round during the recording keeps
    // zoom silent.
    round_after(20s);
    EXPECT_EQ(announcements().size(), 2u);
    // ...until it has let it go once and held it again for 15 s.
    host->set_microphone_users({});
    // This round must run with the empty set: the mark is cleared by a round that misses the key,
    // not by the change of set itself.
    round_after(2s);
    host->set_microphone_users({"zoom"});
    round_after(2s);
    round_after(15s);
    // Announced, withdrawn by the recording, announced again.
    EXPECT_EQ(announcements().size(), 3u);
}

TEST_F(CallStart, AFailingScanKeepsTheAnnouncement) {
    host->set_microphone_users({"teams-for-linux"});
    round();
    round_after(16s);
    ASSERT_EQ(announcements().size(), 1u);
    host->set_microphone_scan_error("servidor de som indisponível");
    // A failed scan is not read as an empty set, which would have withdrawn the call at the first
    // of these rounds.
    for (int i = 0; i < 3; ++i) round_after(2s);
    EXPECT_EQ(announcements().size(), 1u);
    EXPECT_EQ(app.state<call::start_watch::Announcement>().current()->app, "Teams");
}

TEST_F(CallStart, SettingTheSameCallTwiceSendsOneEvent) {
    call::start_watch::Call c{"Zoom", std::nullopt, "zoom", 1, 2};
    call::start_watch::announce(app, c);
    call::start_watch::announce(app, c);
    call::start_watch::announce(app, std::nullopt);
    call::start_watch::announce(app, std::nullopt);
    // Four calls give two events, one for the call and one null; repeating the stored value sends
    // nothing.
    EXPECT_EQ(announcements().size(), 2u);
}

// ---- the still-going question ----

class CallEnd : public CallFixture {
protected:
    // The order matters: the base set-up creates the states, record() opens the room, and the
    // watch is then started for the same meeting.
    void SetUp() override {
        CallFixture::SetUp();
        record("m1");
        auto [token, pending] = app.state<call::end_watch::EndWatch>().start("m1");
        this->token = token;
        EXPECT_FALSE(pending);
    }
    std::vector<json::Value> questions() const { return payloads("recording:question"); }
    std::optional<call::end_watch::Question> pending() const {
        auto p = app.state<call::end_watch::EndWatch>().pending();
        if (!p) return std::nullopt;
        return p->question;
    }
    // Identifies the current run of the watch; a release question asked with another token is
    // dropped.
    std::uint64_t token = 0;
};

TEST_F(CallEnd, ARoomConfirmationClampsItsDeadlineAndCarriesTheHours) {
    struct Case {
        std::uint64_t seconds;
        std::int64_t deadline_ms;
    };
    // The clock stands still in this loop, so each deadline is exactly now plus the clamped
    // seconds: 5 gives 15 s and 1000 gives 300 s.
    for (auto c : {Case{5, 15'000}, Case{1000, 300'000}, Case{60, 60'000}}) {
        call::end_watch::room_asked(app, 3, c.seconds);
        auto p = pending();
        ASSERT_TRUE(p) << c.seconds;
        EXPECT_EQ(p->deadline_ms, clock->now_ms() + c.deadline_ms) << c.seconds;
        auto shown = questions().back();
        EXPECT_EQ(shown["motivo"], "hora");
        EXPECT_EQ(shown["horas"], 3);
        EXPECT_EQ(shown["meetingId"], "m1");
        EXPECT_TRUE(shown["app"].is_null());
        // Another participant confirmed: withdrawn.
        call::end_watch::room_confirmed(app);
        EXPECT_FALSE(pending());
        EXPECT_TRUE(questions().back().is_null());
    }
    // Ids grow by one.
    auto all = questions();
    // Questions and withdrawals alternate, so the questions sit at the even indexes.
    EXPECT_EQ(all[0]["id"], 1);
    EXPECT_EQ(all[2]["id"], 2);
    EXPECT_EQ(all[4]["id"], 3);
}

TEST_F(CallEnd, SilenceAsksWithoutHoursAndSpeechWithdrawsIt) {
    call::end_watch::room_idle(app, true);
    auto shown = questions().back();
    EXPECT_EQ(shown["motivo"], "silencio");
    // The key is left out altogether, unlike app, which is sent as null when there is no name.
    EXPECT_FALSE(shown.contains("horas"));
    EXPECT_EQ(shown["prazoMs"], clock->now_ms() + 30'000);
    // A second reason while one is pending asks nothing, and is not asked later.
    call::end_watch::room_asked(app, 2, 60);
    call::end_watch::room_confirmed(app); // not a "hora" question: stays
    EXPECT_EQ(questions().size(), 1u);
    call::end_watch::room_idle(app, false);
    // Two events in all: the silence question and its null. The room's request made in between was
    // dropped, not queued.
    ASSERT_EQ(questions().size(), 2u);
    EXPECT_TRUE(questions()[1].is_null());
    EXPECT_FALSE(pending());
}

TEST_F(CallEnd, AReleaseQuestionNamesTheApplicationAndGoesWhenItComesBack) {
    call::end_watch::ask(app, token, "m1", "zoom");
    auto shown = questions().back();
    EXPECT_EQ(shown["motivo"], "call");
    EXPECT_EQ(shown["app"], "Zoom");
    EXPECT_EQ(shown["prazoMs"], clock->now_ms() + 30'000);
    EXPECT_FALSE(shown.contains("processo"));
    // Neither the room's speech nor its confirmation withdraws it.
    call::end_watch::room_idle(app, false);
    call::end_watch::room_confirmed(app);
    EXPECT_TRUE(pending());
    // Only the return of the process that was asked about withdraws the question; parecord does
    // not stand in for zoom.
    call::end_watch::process_back(app, {"parecord"});
    EXPECT_TRUE(pending());
    call::end_watch::process_back(app, {"zoom"});
    EXPECT_FALSE(pending());
    EXPECT_TRUE(questions().back().is_null());
    // Another process: no display name.
    call::end_watch::ask(app, token, "m1", "parecord");
    EXPECT_TRUE(questions().back()["app"].is_null());
}

TEST_F(CallEnd, NothingIsAskedForAStaleTokenOrWithoutARecording) {
    // No run of the watch has this token, so the question is refused although a recording is open.
    call::end_watch::ask(app, token + 1, "m1", "zoom");
    EXPECT_TRUE(questions().empty());
    // The watch itself is still started here; it is the closed recording that makes both room
    // calls do nothing.
    recording.reset();
    call::end_watch::room_idle(app, true);
    call::end_watch::room_asked(app, 1, 60);
    EXPECT_TRUE(questions().empty());
}

TEST_F(CallEnd, KeepSendsConfirmToTheRoomAndTheRecordingGoesOn) {
    call::end_watch::room_idle(app, true);
    auto id = pending()->id;
    auto answer = call(app, "recording_question_answer", R"({"id":)" + std::to_string(id) + R"(,"keep":true})");
    ASSERT_TRUE(answer.reply.ok);
    EXPECT_TRUE(answer.reply.value.is_null());
    // The room's queue is the one record() registered, so this reads what the room socket would
    // have been given.
    EXPECT_EQ(room_messages.try_receive(), std::optional<std::string>(R"({"type":"confirm"})"));
    EXPECT_FALSE(pending());
    // The deadline later finds nothing to do.
    advance(31s);
    EXPECT_EQ(stops.load(), 0);
    EXPECT_TRUE(recording.has_value());
    // An outdated id: nothing.
    EXPECT_TRUE(call(app, "recording_question_answer", R"({"id":)" + std::to_string(id) + R"(,"keep":false})")
                    .reply.value.is_null());
    EXPECT_EQ(stops.load(), 0);
}

TEST_F(CallEnd, StopAnswersStopTheTranscription) {
    call::end_watch::room_asked(app, 2, 60);
    auto id = pending()->id;
    // The command answers the pending question until it is settled, and null afterwards.
    EXPECT_TRUE(call(app, "recording_question").reply.value["id"] == id);
    call(app, "recording_question_answer", R"({"id":)" + std::to_string(id) + R"(,"keep":false})");
    EXPECT_EQ(stops.load(), 1);
    EXPECT_TRUE(call(app, "recording_question").reply.value.is_null());
}

TEST_F(CallEnd, NoAnswerByTheDeadlineStopsTheTranscription) {
    // The 5 s are clamped to 15 s, so the question is still open at 14 s and the next second ends
    // it.
    call::end_watch::room_asked(app, 2, 5); // 15 s
    advance(14s);
    EXPECT_EQ(stops.load(), 0);
    EXPECT_TRUE(pending());
    advance(1s);
    ASSERT_EQ(stops.load(), 1);
    EXPECT_FALSE(pending());
    EXPECT_TRUE(questions().back().is_null());
}

TEST_F(CallEnd, TheAnswerAndTheDeadlineRaceAndExactlyOneWins) {
    for (int i = 0; i < 20; ++i) {
        call::end_watch::room_idle(app, true);
        auto id = pending()->id;
        // The answer comes from a second thread while this one moves the clock onto the 30 s
        // deadline. Both try to settle the same question, and whichever takes it first must leave
        // the other nothing to do.
        std::thread answer([&] { call::end_watch::answer(app, id, false); });
        clock->advance(30s);
        // Both paths must have finished before counting, or a second stop could arrive after the
        // check.
        answer.join();
        settle();
        ASSERT_EQ(stops.load(), 1);
        stops = 0;
        // The stop function closed the recording, so the next pass needs a new one and a new run
        // of the watch.
        record("m1");
        token = app.state<call::end_watch::EndWatch>().start("m1").first;
    }
}

TEST_F(CallEnd, EndingTheWatchWithdrawsTheQuestionAndIdsKeepGrowing) {
    call::end_watch::room_idle(app, true);
    call::end_watch::stop(app);
    EXPECT_FALSE(pending());
    EXPECT_TRUE(questions().back().is_null());
    // The deadline of the withdrawn question does nothing.
    advance(31s);
    EXPECT_EQ(stops.load(), 0);
    // A later recording: the next id.
    app.state<call::end_watch::EndWatch>().start("m2");
    call::end_watch::room_idle(app, true);
    EXPECT_EQ(pending()->id, 2u);
    EXPECT_EQ(pending()->meeting_id, "m2");
}

TEST_F(CallEnd, TheWatcherAsksAfterARelease) {
    // The set-up only marked the watch as started in the state. That run is ended first, so that
    // start() below can launch the watcher that does the scanning.
    call::end_watch::stop(app);
    host->set_microphone_users({"zoom"});
    const int scans = host->microphone_scans();
    call::end_watch::start(app, "m1");
    // One round every 2 s: the watcher sleeps between rounds.
    auto tick = [&] {
        // Checks that each 2 s step really caused a scan; otherwise the times counted below would
        // not match the rounds. A failed assertion leaves only the lambda, not the test.
        const int before = host->microphone_scans();
        advance(2s);
        ASSERT_GT(host->microphone_scans(), before);
    };
    for (int i = 0; i < 6; ++i) tick(); // seen from 2 s to 12 s
    EXPECT_GT(host->microphone_scans(), scans);
    host->set_microphone_users({});
    tick(); // 14 s: released after 12 s of use
    for (int i = 0; i < 4; ++i) tick(); // 22 s
    EXPECT_TRUE(questions().empty());
    // Released at 14 s, so 22 s is only 8 s later and 24 s is the first round with the full 10 s.
    tick(); // 24 s: 10 s after the release was seen
    ASSERT_FALSE(questions().empty());
    EXPECT_EQ(questions()[0]["motivo"], "call");
    EXPECT_EQ(questions()[0]["app"], "Zoom");
    // It comes back: withdrawn.
    host->set_microphone_users({"zoom"});
    advance(2s);
    ASSERT_EQ(questions().size(), 2u);
    EXPECT_TRUE(questions()[1].is_null());
    // The recording stops: the watcher ends at its next round.
    call::end_watch::stop(app);
    recording.reset();
    // Counted after the stop, so equality after two more intervals shows that the watcher ends
    // without scanning once more.
    const int last = host->microphone_scans();
    advance(2s);
    advance(2s);
    EXPECT_EQ(host->microphone_scans(), last);
}

} // namespace
} // namespace zel::test
