// The sync loop on the virtual clock: its timing, the queue's order, refusals, the meeting
// being recorded, and meetings that change or fail while the rounds go on.
#include "support.hpp"

#include "lib/runtime.hpp"
#include "sync/loop.hpp"

#include <nlohmann/json.hpp>

#include <atomic>

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Runs the round loop as a spawned task on the manual clock. One pending sleep means the loop has
// finished its work and waits for the next period, so the tests check that count before they read
// the log or the store.
class Loop : public SyncFixture {
protected:
    // The loop wakes only when the clock moves, so the stop is requested first and one period then
    // lets the loop see it. No sleep left means it ended instead of going round again. This comes
    // before the base class tears down the app the loop uses.
    void TearDown() override {
        if (running) {
            stop.request_stop();
            advance(sync::PERIOD);
            EXPECT_EQ(clock->pending(), 0u);
        }
        SyncFixture::TearDown();
    }

    void start() {
        // Set before the spawn, so TearDown still stops the loop if the assertion below fails.
        running = true;
        app.spawn(sync::round_loop(app, stop.get_token()));
        settle();
        ASSERT_EQ(clock->pending(), 1u);
    }

    // Moves the clock to the next round and waits until the loop sleeps again.
    void round() {
        // One period wakes the loop once. The assertion leaves only this helper on failure, not
        // the test that called it.
        advance(sync::PERIOD);
        ASSERT_EQ(clock->pending(), 1u);
    }

    std::size_t uploads() const { return fake->count("POST", "/api/v1/meetings/sync"); }
    std::size_t sweeps() const { return fake->count("POST", "/api/v1/meetings/deleted"); }
    // The ids in the order the requests were logged, which is how the tests see the order the
    // queue was worked through.
    std::vector<std::string> uploaded_ids() const {
        std::vector<std::string> out;
        for (const auto& r : fake->requests())
            if (r.method == "POST" && r.path == "/api/v1/meetings/sync")
                out.push_back(Json::parse(r.body)["id"].get<std::string>());
        return out;
    }

    // A stop request cannot be taken back, so a test can start one loop and no second.
    std::stop_source stop;
    bool running = false;
};

TEST_F(Loop, NothingForThirtySecondsThenRoundsWithTheSweepOnEveryTenth) {
    add_meeting("m1");
    // The sweep sends no request when no meeting has a room, so without this link sweeps() would
    // stay 0.
    ASSERT_TRUE(store->set_live_room("m1", "sala-1"));
    fake->clear_log();
    start();
    advance(29s);
    EXPECT_EQ(clock->pending(), 1u);
    EXPECT_TRUE(fake->requests().empty());
    advance(1s);
    ASSERT_EQ(clock->pending(), 1u);
    ASSERT_EQ(uploads(), 1u);
    EXPECT_EQ(sweeps(), 1u);
    // Starts at 2 because the 29 s and the 1 s above already made up the first round. The sweep
    // runs in rounds 1 and 11.
    for (int i = 2; i <= 10; ++i) round();
    EXPECT_EQ(sweeps(), 1u);
    round(); // the 11th
    EXPECT_EQ(sweeps(), 2u);
    EXPECT_EQ(uploads(), 1u); // uploaded once, then off the queue
}

TEST_F(Loop, FiveMeetingsARoundOldestFirst) {
    // Stored from the latest start to the earliest, so the order of storing cannot be what puts
    // "m1" first.
    for (int i = 7; i >= 1; --i) add_meeting("m" + std::to_string(i), 1'700'000'000'000 + i * 1'000);
    fake->clear_log();
    start();
    round();
    EXPECT_EQ(uploaded_ids(), (std::vector<std::string>{"m1", "m2", "m3", "m4", "m5"}));
    // The log is not cleared between the rounds: five uploads from the first and two from this one
    // make seven.
    round();
    EXPECT_EQ(uploaded_ids().size(), 7u);
    EXPECT_EQ(uploaded_ids()[5], "m6");
    EXPECT_EQ(uploaded_ids()[6], "m7");
    for (int i = 1; i <= 7; ++i) EXPECT_FALSE(queued("m" + std::to_string(i)));
}

TEST_F(Loop, ARefusedMeetingStepsAsideForSixHours) {
    add_meeting("velha", 1'000);
    add_meeting("nova", 2'000);
    // The refused meeting is the older one and is tried first. "nova" still leaves the queue in
    // the same round, so a refusal does not end the round as a network failure does.
    server->refuse("velha", 422);
    start();
    round();
    EXPECT_TRUE(queued("velha"));
    EXPECT_FALSE(queued("nova"));
    EXPECT_EQ(store->refused_count().value(), 1);
    server->refuse("velha", 0); // the server would take it now
    fake->clear_log();
    round();
    EXPECT_EQ(uploads(), 0u); // still waiting out its refusal
    // 6 h × 3,600 s × 1,000 = 21,600,000 ms. Moving the wall clock replaces 720 rounds of 30 s.
    clock->set_wall_ms(clock->now_ms() + 21'600'000);
    round();
    EXPECT_EQ(uploaded_ids(), (std::vector<std::string>{"velha"}));
}

TEST_F(Loop, TheMeetingBeingRecordedGoesAtMostEveryTenMinutes) {
    add_meeting("ao-vivo", 1'000);
    add_meeting("outra", 2'000);
    // Written before start(), so it cannot race with the loop reading it through the hook.
    open_count->recording = "ao-vivo";
    fake->clear_log();
    start();
    round();
    EXPECT_EQ(uploaded_ids(), (std::vector<std::string>{"ao-vivo", "outra"}));
    for (int i = 0; i < 19; ++i) {
        // New segments before each round give the meeting something to send, so it is the
        // ten-minute limit that holds it back and not an unchanged meeting.
        add_segments("ao-vivo", 1, "mais " + std::to_string(i) + " ");
        round();
    }
    // Still the two uploads of the first round, one for each meeting.
    EXPECT_EQ(uploads(), 2u); // 19 rounds × 30 s = 570 s
    add_segments("ao-vivo", 1, "ainda ");
    round(); // 600 s
    EXPECT_EQ(uploads(), 3u);
}

TEST_F(Loop, WithTheNetworkDownTheRoundStopsAtTheFirstMeeting) {
    add_meeting("m1", 1'000);
    add_meeting("m2", 2'000);
    // A dropped connection says nothing about the meeting itself, so "m1" is not counted as
    // refused, and "m2" is not even tried.
    fake->route("POST", "/api/v1/meetings/sync", [](const fake::Request&) { return fake::Reply::dropped(); });
    fake->clear_log();
    start();
    round();
    EXPECT_EQ(uploads(), 1u);
    EXPECT_TRUE(queued("m1"));
    EXPECT_TRUE(queued("m2"));
    EXPECT_EQ(store->refused_count().value(), 0);
}

TEST_F(Loop, AMeetingDeletedOnTheServerLeavesThisMachineInTheSameRound) {
    add_meeting("m1");
    // The meeting has no room, so the sweep has nothing to ask about it. The loop learns of the
    // deletion from the upload.
    server->delete_meeting("m1");
    start();
    round();
    EXPECT_FALSE(exists("m1"));
    EXPECT_EQ(sent("meetings:deleted"), 1u);
}

TEST_F(Loop, AMeetingChangedWhileItsUploadRunsStaysQueued) {
    add_meeting("m1");
    // The notes change while the server takes the first upload.
    auto uploads_seen = std::make_shared<std::atomic<int>>(0);
    fake->route("POST", "/api/v1/meetings/sync", [this, uploads_seen](const fake::Request& r) {
        auto body = Json::parse(r.body);
        // The counter is 0 only for the first upload, so the notes are edited once. The body was
        // parsed before the edit, so the server keeps the old notes from that upload.
        if ((*uploads_seen)++ == 0)
            EXPECT_TRUE(store->update_meeting("m1", std::nullopt, std::string("editada durante o envio"), std::nullopt));
        server->hold("m1", body, 0);
        return fake::Reply::json(200, R"({"lastSeq":0})");
    });
    start();
    round();
    EXPECT_EQ(server->meeting("m1").value()["notes"], "");
    EXPECT_TRUE(queued("m1")); // not taken off with the stale state
    round();
    EXPECT_EQ(server->meeting("m1").value()["notes"], "editada durante o envio");
    EXPECT_FALSE(queued("m1"));
}

TEST_F(Loop, AMeetingThatKeepsFailingLetsTheOthersThrough) {
    // The failing meeting has the earlier start and so heads the queue. With the order reversed,
    // "boa" would be uploaded before any failure.
    add_meeting("quebrada", 1'000);
    add_meeting("boa", 2'000);
    fake->route("POST", "/api/v1/meetings/sync", [this](const fake::Request& r) {
        if (Json::parse(r.body)["id"] == "quebrada") return fake::Reply::json(500, "{}");
        return fake::Reply::json(200, "{}");
    });
    start();
    round();
    round();
    EXPECT_TRUE(queued("boa")); // the first failures still end the round
    round();                    // the third failure in a row: it steps aside
    EXPECT_FALSE(queued("boa"));
    EXPECT_TRUE(queued("quebrada"));
    EXPECT_EQ(store->refused_count().value(), 0); // not a refusal
}

} // namespace
} // namespace zel::test
