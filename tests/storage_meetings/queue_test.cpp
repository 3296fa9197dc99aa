// The upload queue: order, refusals and their six-hour wait, and what re-queues a meeting.
#include "fixture.hpp"

#include <functional>

namespace zel::storage::testing {
namespace {

using Queue = StoreTest;
using namespace std::chrono_literals;

constexpr std::int64_t HOUR = 3'600'000;
constexpr std::int64_t T0 = 1'700'000'000'000; // the fixture clock's start

TEST_F(Queue, RefusedMeetingsWaitSixHoursAndThenComeAfterEveryUnrefusedOne) {
    add("old-refused", T0 - 100 * HOUR);
    add("a", T0 - 3 * HOUR);
    add("b", T0 - 2 * HOUR);
    EXPECT_EQ(store->queued_meetings(5).value(), (std::vector<std::string>{"old-refused", "a", "b"}));

    EXPECT_EQ(store->refuse_meeting("old-refused").value(), 1);
    EXPECT_EQ(store->refuse_meeting("old-refused").value(), 2);
    EXPECT_EQ(store->refused_count().value(), 1);
    clock_->advance(std::chrono::milliseconds(6 * HOUR - 60'000)); // 5 h 59 min
    EXPECT_EQ(store->queued_meetings(5).value(), (std::vector<std::string>{"a", "b"}));
    clock_->advance(60s); // exactly six hours: the cutoff compares with "at most"
    EXPECT_EQ(store->queued_meetings(5).value(), (std::vector<std::string>{"a", "b", "old-refused"}));
    EXPECT_EQ(store->queued_meetings(2).value(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Queue, AnyChangeClearsARefusal) {
    add("m", T0);
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const std::vector<Change> changes = {
        {"segment", [&] { ASSERT_TRUE(store->append_segment("m", domain::SpeakerSource::Me, 1, "x", std::nullopt)); }},
        {"tip", [&] { ASSERT_TRUE(store->append_tip("m", "k", "s", "t", std::nullopt, T0)); }},
        {"message", [&] { ASSERT_TRUE(store->append_message("m", domain::Role::User, "q", T0)); }},
        {"guest", [&] { ASSERT_TRUE(store->add_meeting_guest("m", "g", "G", std::nullopt, domain::Side::Client)); }},
        {"row update", [&] { ASSERT_TRUE(store->update_meeting("m", "t", std::nullopt, std::nullopt)); }},
        {"live room", [&] { ASSERT_TRUE(store->set_live_room("m", "room")); }},
    };
    for (const auto& change : changes) {
        ASSERT_EQ(store->refuse_meeting("m").value(), 1) << change.name;
        ASSERT_TRUE(store->queued_meetings(5).value().empty()) << change.name;
        change.apply();
        EXPECT_EQ(store->queued_meetings(5).value(), std::vector<std::string>{"m"}) << change.name;
        EXPECT_EQ(store->refused_count().value(), 0) << change.name;
    }
}

TEST_F(Queue, RefusingOrDequeuingAMeetingThatIsNotQueued) {
    add("m", T0);
    ASSERT_TRUE(store->dequeue_meeting("m"));
    EXPECT_FALSE(store->is_queued("m").value());
    ASSERT_TRUE(store->dequeue_meeting("m")); // no row: still fine
    EXPECT_EQ(store->refuse_meeting("m").error(), StorageError::Query);
    EXPECT_EQ(store->refused_count().value(), 0);
}

TEST_F(Queue, ASegmentDoesNotPushItsMeetingAheadOfOlderOnes) {
    // Segment times count from the start of the recording; the queue time of a segment
    // write must still be comparable with the epoch times of other changes.
    add("older", T0 - 2 * HOUR);
    add("newer", T0 - HOUR);
    clear_queue();
    ASSERT_TRUE(store->append_segment("newer", domain::SpeakerSource::Them, 5'000, "oi", std::nullopt));
    ASSERT_TRUE(store->update_meeting("older", "t", std::nullopt, std::nullopt));
    EXPECT_EQ(store->queued_meetings(5).value(), (std::vector<std::string>{"older", "newer"}));
    EXPECT_EQ(queued_at("newer"), T0 - HOUR + 5'000);
}

TEST_F(Queue, AChangeDuringAnUploadKeepsTheMeetingQueued) {
    add("m", 100);
    const auto mark = store->queue_mark("m").value();
    // Nothing changed since the mark: the meeting leaves the queue.
    EXPECT_TRUE(store->dequeue_if_unchanged("m", mark).value());
    EXPECT_FALSE(store->is_queued("m").value());

    // A change after the mark (a new segment re-queues it): it stays for the next round.
    const auto before = store->queue_mark("m").value();
    ASSERT_TRUE(store->append_segment("m", domain::SpeakerSource::Me, 10, "tail", std::nullopt));
    EXPECT_FALSE(store->dequeue_if_unchanged("m", before).value());
    EXPECT_TRUE(store->is_queued("m").value());
    EXPECT_TRUE(store->dequeue_if_unchanged("m", store->queue_mark("m").value()).value());

    // A meeting that is not queued is off the queue already.
    EXPECT_TRUE(store->dequeue_if_unchanged("nobody", 0).value());
}

TEST_F(Queue, LiveRooms) {
    add("late", 300);
    add("early", 100);
    add("none", 50);
    add("blank", 60);
    clear_queue();
    ASSERT_TRUE(store->set_live_room("late", "R"));
    ASSERT_TRUE(store->set_live_room("early", "R"));
    ASSERT_TRUE(store->set_live_room("blank", ""));
    ASSERT_TRUE(store->set_live_room("nobody", "R")); // no such meeting: nothing to do
    EXPECT_TRUE(store->is_queued("late").value());
    EXPECT_EQ(store->meeting_by_room("R").value(), "early");
    EXPECT_FALSE(store->meeting_by_room("other").value());
    EXPECT_EQ(store->live_room("late").value(), "R");
    EXPECT_FALSE(store->live_room("none").value());
    auto rooms = store->rooms_here().value();
    std::sort(rooms.begin(), rooms.end());
    EXPECT_EQ(rooms, (std::vector<std::pair<std::string, std::string>>{{"early", "R"}, {"late", "R"}}));
}

} // namespace
} // namespace zel::storage::testing
