// The sweep of meetings deleted elsewhere.
#include "support.hpp"

#include "sync/sweep.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

// Runs single sweeps directly, without the loop, so a test sees each sweep's result and error
// text.
class Sweep : public SyncFixture {
protected:
    sync::TextResult<void> sweep() { return run(sync::sweep_deleted(app)); }
    // Stores a meeting and ties it to a room. Two meetings may be tied to the same room, which is
    // how the tests make duplicate copies.
    void linked(const std::string& id, const std::string& room, std::int64_t start = 1'700'000'000'000) {
        add_meeting(id, start);
        ASSERT_TRUE(store->set_live_room(id, room));
    }
};

TEST_F(Sweep, NoRoomsNoRequestButTheTokenIsStillNeeded) {
    add_meeting("solo");
    fake->clear_log();
    EXPECT_TRUE(sweep());
    EXPECT_EQ(fake->count("POST", "/api/v1/meetings/deleted"), 0u);
    // Signed out, the sweep fails although there is still no room to ask about.
    sign_out();
    EXPECT_FALSE(sweep());
}

TEST_F(Sweep, RoomsAreAskedSortedAndInSlicesOfAThousand) {
    // One room more than a slice, stored in reverse: the second slice starts where the first
    // ended, and the order is the whole list's. (Storing a meeting costs its search index most
    // of this test's time, so it stores no more than that.)
    std::vector<std::pair<std::string, std::string>> links;
    // Writes the rows with plain SQL in one transaction, room included, instead of going through
    // linked() 1,001 times.
    ASSERT_TRUE(store->transaction([](storage::Conn& c) {
        auto st = c.prepare("INSERT INTO meetings (id, title, started_at_ms, live_meeting_id) VALUES (?1, 't', 1, ?2)");
        for (int i = 1'000; i >= 0; --i) {
            // Four digits with leading zeros make the order as text equal the order as numbers:
            // "sala-0999" comes before "sala-1000".
            char id[16], room[16];
            std::snprintf(id, sizeof id, "m%04d", i);
            std::snprintf(room, sizeof room, "sala-%04d", i);
            // The statement is used again for each row, so it is reset and its old values cleared
            // before new ones are bound.
            st.reset().clear_bindings();
            st.bind_all(std::string(id), std::string(room));
            st.run();
        }
    }));
    ASSERT_TRUE(sweep());
    auto sweeps = server->sweeps();
    ASSERT_EQ(sweeps.size(), 2u);
    EXPECT_EQ(sweeps[0].size(), 1'000u);
    EXPECT_EQ(sweeps[0].front(), "sala-0000");
    EXPECT_EQ(sweeps[0].back(), "sala-0999");
    // 1,001 rooms make one full slice of 1,000 and this rest of one.
    EXPECT_EQ(sweeps[1], std::vector<std::string>{"sala-1000"});
    for (const auto& s : sweeps) EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
}

// The number of segments decides first, 80 against 120, and the start decides between equals. The
// copy that goes is deleted on the server before it is deleted here, so a server that refuses
// leaves both in place.
TEST_F(Sweep, TwoCopiesOfOneRoomBecomeTheOneWithMoreSegments) {
    linked("a", "sala-1");
    linked("b", "sala-1");
    add_segments("a", 80);
    add_segments("b", 120);
    // Gives the server a copy of "a" to delete. Without one it would answer 404, as for "y" below.
    server->hold("a", Json::object(), 0);
    ASSERT_TRUE(sweep());
    EXPECT_FALSE(exists("a"));
    EXPECT_TRUE(exists("b"));
    EXPECT_FALSE(server->meeting("a")); // its server copy went first
    EXPECT_EQ(payloads("meetings:deleted"), (std::vector<std::string>{R"({"meetingId":"a"})"}));

    // Equal counts: the later start goes; a server that refuses the deletion keeps both.
    linked("cedo", "sala-2", 1'000);
    linked("tarde", "sala-2", 2'000);
    server->hold("tarde", Json::object(), 0);
    ASSERT_TRUE(sweep());
    EXPECT_TRUE(exists("cedo"));
    EXPECT_FALSE(exists("tarde"));

    linked("x", "sala-3", 1'000);
    linked("y", "sala-3", 2'000);
    ASSERT_TRUE(sweep()); // "y" has no server copy: 404, both stay
    EXPECT_TRUE(exists("x"));
    EXPECT_TRUE(exists("y"));
}

// Three rooms, three outcomes: the deleted one takes its meeting with it, ending the recording and
// the note watch; the second passes its new title on; the third has nothing to say and its meeting
// stays.
TEST_F(Sweep, ADeletedRoomRemovesEveryLinkedMeetingAndStatesAreApplied) {
    linked("a", "sala-1");
    linked("b", "sala-2");
    linked("c", "sala-3");
    open_count->recording = "a";
    open_count->note = "a";
    server->delete_room("sala-1");
    server->set_room("sala-2", Json{{"title", "Novo título"}});
    ASSERT_TRUE(sweep());
    EXPECT_FALSE(exists("a"));
    EXPECT_EQ(open_count->stopped, 1);
    EXPECT_EQ(open_count->dropped_notes, (std::vector<std::string>{"a"}));
    EXPECT_EQ(store->get_meeting("b").value()->title, "Novo título");
    EXPECT_TRUE(exists("c"));
}

TEST_F(Sweep, RepliesAreReadStrictlyAndNothingIsAppliedUntilEverySliceAnswered) {
    linked("a", "sala-1");
    // A reply may leave out `rooms` but not `deleted`. With `deleted` missing the sweep fails and
    // does not take it for an empty list.
    fake->once("POST", "/api/v1/meetings/deleted", fake::Reply::json(200, R"({"deleted":[]})"));
    EXPECT_TRUE(sweep()); // without `rooms`
    fake->once("POST", "/api/v1/meetings/deleted", fake::Reply::json(200, R"({"rooms":[]})"));
    EXPECT_FALSE(sweep()); // without `deleted`
    fake->once("POST", "/api/v1/meetings/deleted", fake::Reply::json(503, "{}"));
    auto failed = sweep();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "o servidor respondeu 503 Service Unavailable");

    // Two slices: the second fails, so the first's deletion is not applied.
    ASSERT_TRUE(store->transaction([](storage::Conn& c) {
        // With "a" these make 1,001 rooms, one more than a slice holds. "sala-1" sorts before each
        // "zala-" name, so it falls in the first slice, the one that is answered.
        for (int i = 0; i < 1'000; ++i)
            c.run("INSERT INTO meetings (id, title, started_at_ms, live_meeting_id) VALUES (?1, 't', 1, ?2)",
                  "z" + std::to_string(i), "zala-" + std::to_string(i));
    }));
    // The two replies are given in order: the first slice reports "sala-1" deleted, the second
    // fails. "a" must then survive.
    fake->script("POST", "/api/v1/meetings/deleted",
                 {fake::Reply::json(200, R"({"deleted":["sala-1"]})"), fake::Reply::json(500, "{}")});
    EXPECT_FALSE(sweep());
    EXPECT_TRUE(exists("a"));
}

// Forty rooms have notes that are missing here. The first sweep reads 30 of them and the next the
// remaining 10, since rooms whose notes are already up to date are not read again.
TEST_F(Sweep, NewerEnhancedNotesAreFetchedThirtyRoomsASweep) {
    for (int i = 0; i < 40; ++i) {
        auto id = "m" + std::to_string(100 + i);
        auto room = "sala-" + std::to_string(100 + i);
        linked(id, room);
        server->set_room(room, Json{{"enhancedNotes", "da sala " + std::to_string(i)}, {"enhancedAtMs", 10}});
    }
    ASSERT_TRUE(sweep());
    auto fetched = [&] {
        std::size_t n = 0;
        // rfind with position 0 can match only at the start, so this counts the reads of single
        // rooms by their path's beginning.
        for (const auto& r : fake->requests())
            if (r.method == "GET" && r.path.rfind("/api/v1/live/meetings/", 0) == 0) ++n;
        return n;
    };
    EXPECT_EQ(fetched(), 30u);
    int with_notes = 0;
    for (int i = 0; i < 40; ++i)
        if (!store->get_meeting("m" + std::to_string(100 + i)).value()->enhanced_notes.empty()) ++with_notes;
    EXPECT_EQ(with_notes, 30);
    // Empties the log so that the next count covers the second sweep alone.
    fake->clear_log();
    ASSERT_TRUE(sweep());
    EXPECT_EQ(fetched(), 10u);

    // A room that cannot be read is passed over.
    linked("m999", "sala-999");
    server->set_room("sala-999", Json{{"enhancedNotes", "n"}, {"enhancedAtMs", 10}});
    // The one room left to read fails, yet the sweep as a whole still succeeds.
    fake->once("GET", "/api/v1/live/meetings/{room}", fake::Reply::json(500, "{}"));
    EXPECT_TRUE(sweep());
}

} // namespace
} // namespace zel::test
