// A recap asked for while the meeting is recorded in its room: the room's own recap wins the
// short wait, and a recap written here reaches the room.
#include "support.hpp"

#include "fake_backend/fake_backend.hpp"
#include "meetings/recap.hpp"
#include "storage/store.hpp"

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

// Checks both directions of a recap while "m1" is recorded in its room. In one test the room sends
// a recap while a request is waiting, and that recap becomes the answer without a call to this
// route. In the other the room stays silent, the backend writes the recap, and the result is sent
// on to the room.
constexpr std::string_view route = "/api/v1/meetings/recap";

class RecapInTheRoom : public RecordingFixture {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        // 86,400,000 ms is 24 hours, so "antes" is an earlier meeting of the same project and type
        // as "m1".
        for (auto [id, ago] : {std::pair{"antes", 86'400'000}, std::pair{"m1", 0}}) {
            auto m = meeting(id, id);
            m.started_at_ms = clock->now_ms() - ago;
            m.project_id = "p1";
            m.meeting_type_id = "t1";
            m.shared_notes = "- mandar a ata";
            ASSERT_TRUE(store->insert_meeting(m));
        }
        ASSERT_TRUE(record("m1"));
        room = room_of("m1");
        ASSERT_TRUE(room);
    }

    std::shared_ptr<fake::FakeRoom> room;
};

TEST_F(RecapInTheRoom, ARecapFromTheRoomDuringTheWaitIsTheAnswer) {
    // The request has to be pending before the room speaks, since the case is a recap that arrives
    // during the wait.
    auto pending = start(meetings::recap_of(app, "m1"));
    storage::Recap theirs{"m1", "antes", "escrito por outra pessoa", {{"mandar a ata", "Bia", false}}, 7, std::nullopt};
    room->send(Json{{"type", "recap"}, {"data", json::to_text(theirs)}}.dump());
    ASSERT_TRUE(eventually([&] { return store->get_recap("m1").value().has_value(); }));
    ASSERT_TRUE(settles(pending));
    auto answer = pending.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, theirs);
    EXPECT_EQ(fake->count("POST", std::string(route)), 0u);
}

TEST_F(RecapInTheRoom, ANewRecapIsPassedToTheRoomAsText) {
    // The reply is scripted before the request starts. It streams the recap as JSON text in a
    // delta, then an event that ends it.
    fake->once("POST", std::string(route),
               fake::Reply::events({{{"type", "delta"}, {"text", R"({"summary":"s","pending":[{"text":"a"}]})"}},
                                    {{"type", "done"}, {"text", ""}}}));
    auto pending = start(meetings::recap_of(app, "m1"));
    ASSERT_TRUE(settles(pending));
    auto answer = pending.get();
    // Two levels are checked: the call succeeded, and it holds a recap.
    ASSERT_TRUE(answer && *answer) << (answer ? "" : answer.error().code());
    EXPECT_EQ(fake->count("POST", std::string(route)), 1u);
    ASSERT_TRUE(room->wait_for([&] {
        for (const auto& m : room->messages())
            if (m.value("type", "") == "recap") return true;
        return false;
    }));
    for (const auto& m : room->messages()) {
        if (m.value("type", "") != "recap") continue;
        // Comparing the dumped text also fixes the member order and shows that data is a string.
        EXPECT_EQ(m.dump(), Json({{"data", json::to_text(**answer)}, {"type", "recap"}}).dump());
    }
}

} // namespace
} // namespace zel::test
