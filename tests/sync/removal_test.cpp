// Removing meetings here (recording and note watch first) and the server's copy.
#include "support.hpp"

#include "sync/removal.hpp"

namespace zel::test {
namespace {

class Removal : public SyncFixture {
protected:
    std::uint64_t remove(std::vector<std::string> ids) {
        return run(lib::run_blocking([&] { return sync::apagar_aqui_todas(app, ids); }));
    }
};

TEST_F(Removal, AnEmptyListTouchesNothing) {
    abertas->gravando = "m1";
    abertas->nota = "m1";
    EXPECT_EQ(remove({}), 0u);
    EXPECT_EQ(abertas->paradas, 0);
    EXPECT_TRUE(abertas->nota);
    EXPECT_TRUE(events->sent().empty());
}

TEST_F(Removal, TheRecordingAndTheNoteWatchEndBeforeTheMeetingsGo) {
    for (auto id : {"m1", "m2", "m3"}) add_meeting(id);
    abertas->gravando = "m2";
    abertas->nota = "m3";
    EXPECT_EQ(remove({"m1", "m2", "m3"}), 3u);
    EXPECT_EQ(abertas->paradas, 1);
    EXPECT_EQ(abertas->notas_largadas, (std::vector<std::string>{"m3"}));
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
    EXPECT_EQ(abertas->paradas, 1);
}

TEST_F(Removal, TheServersCopyGoesWithItsQueueRowOnlyWhenTheServerAccepts) {
    add_meeting("m1");
    fake->once("DELETE", "/api/v1/meetings/sync", fake::Reply::json(404, "{}"));
    auto refused = run(sync::apagar_copia(app, "m1"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "o servidor respondeu 404 Not Found");
    EXPECT_TRUE(queued("m1"));

    fake->once("DELETE", "/api/v1/meetings/sync", fake::Reply::empty(204));
    EXPECT_TRUE(run(sync::apagar_copia(app, "m1 & co")));
    EXPECT_EQ(fake->requests().back().target, "/api/v1/meetings/sync?id=m1+%26+co");
    fake->once("DELETE", "/api/v1/meetings/sync", fake::Reply::empty(204));
    EXPECT_TRUE(run(sync::apagar_copia(app, "m1")));
    EXPECT_FALSE(queued("m1"));
    EXPECT_TRUE(exists("m1"));
}

} // namespace
} // namespace zel::test
