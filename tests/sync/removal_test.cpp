// Removing meetings here (recording and note watch first) and the server's copy.
#include "support.hpp"

#include "sync/removal.hpp"

namespace zel::test {
namespace {

class Removal : public SyncFixture {
protected:
    // Answers how many meetings were removed. The deletion is a blocking call, so it goes through
    // run_blocking; the lambda may hold `ids` by reference because run() waits for the result.
    std::uint64_t remove(std::vector<std::string> ids) {
        return run(lib::run_blocking([&] { return sync::delete_local_all(app, ids); }));
    }
};

// With a recording and a followed note both open, an empty list must return 0 before either hook
// is called and without sending an event.
TEST_F(Removal, AnEmptyListTouchesNothing) {
    open_count->recording = "m1";
    open_count->note = "m1";
    EXPECT_EQ(remove({}), 0u);
    EXPECT_EQ(open_count->stopped, 0);
    EXPECT_TRUE(open_count->note);
    EXPECT_TRUE(events->sent().empty());
}

TEST_F(Removal, TheRecordingAndTheNoteWatchEndBeforeTheMeetingsGo) {
    for (auto id : {"m1", "m2", "m3"}) add_meeting(id);
    // The recording and the note belong to different meetings of the list, so each hook has to be
    // matched against the whole list and not just its first id.
    open_count->recording = "m2";
    open_count->note = "m3";
    EXPECT_EQ(remove({"m1", "m2", "m3"}), 3u);
    EXPECT_EQ(open_count->stopped, 1);
    EXPECT_EQ(open_count->dropped_notes, (std::vector<std::string>{"m3"}));
    // One event for each meeting, in the order of the list, but a single change notice for the
    // whole batch.
    EXPECT_EQ(payloads("meetings:deleted"),
              (std::vector<std::string>{R"({"meetingId":"m1"})", R"({"meetingId":"m2"})", R"({"meetingId":"m3"})"}));
    EXPECT_EQ(changed(), 1u);
    for (auto id : {"m1", "m2", "m3"}) {
        EXPECT_FALSE(exists(id));
        EXPECT_FALSE(queued(id));
    }
    // A second removal of the same meetings finds nothing.
    events->clear();
    EXPECT_EQ(remove({"m1"}), 0u);
    // Still 1 from the first removal: the second one does not stop anything.
    EXPECT_EQ(open_count->stopped, 1);
}

TEST_F(Removal, TheServersCopyGoesWithItsQueueRowOnlyWhenTheServerAccepts) {
    add_meeting("m1");
    // A 404 counts as a refusal here, so the queue row must survive it.
    fake->once("DELETE", "/api/v1/meetings/sync", fake::Reply::json(404, "{}"));
    auto refused = run(sync::delete_remote_copy(app, "m1"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "o servidor respondeu 404 Not Found");
    EXPECT_TRUE(queued("m1"));

    fake->once("DELETE", "/api/v1/meetings/sync", fake::Reply::empty(204));
    // No meeting has this id. The call still succeeds, and it shows the id encoded as a form
    // value: the space becomes "+" and "&" becomes "%26", so it cannot start another parameter.
    EXPECT_TRUE(run(sync::delete_remote_copy(app, "m1 & co")));
    EXPECT_EQ(fake->requests().back().target, "/api/v1/meetings/sync?id=m1+%26+co");
    fake->once("DELETE", "/api/v1/meetings/sync", fake::Reply::empty(204));
    EXPECT_TRUE(run(sync::delete_remote_copy(app, "m1")));
    EXPECT_FALSE(queued("m1"));
    // Only the server's copy and the queue row go; the local meeting stays.
    EXPECT_TRUE(exists("m1"));
}

} // namespace
} // namespace zel::test
