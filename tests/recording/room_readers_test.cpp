// The two readers of a meeting's room socket, the recording's forwarder and the shared-note
// follower, do the same with the messages they share: one table of cases runs against each.
#include "support.hpp"

#include "storage/store.hpp"

namespace zel::test {
namespace {

using fake::Reply;

enum class Reader { Forwarder, Follower };

class RoomReaders : public RecordingFixture, public ::testing::WithParamInterface<Reader> {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        add_meeting("m1", "Antes");
        if (GetParam() == Reader::Forwarder) {
            ASSERT_TRUE(record("m1"));
            socket = room_of("m1");
        } else {
            auto out = call(app, "watch_shared_note", R"({"meetingId":"m1"})");
            ASSERT_TRUE(out.reply.ok && out.reply.value.is_string()) << out.reply.value.dump();
            socket = live->socket(out.reply.value.get<std::string>());
            ASSERT_TRUE(socket);
            ASSERT_TRUE(socket->wait_for([&] { return socket->open_connections() >= 1; }));
        }
        ASSERT_TRUE(socket);
        auto room = store->live_room("m1");
        ASSERT_TRUE(room && *room);
        room_path = "/api/v1/live/meetings/" + **room;
    }

    std::shared_ptr<fake::FakeRoom> socket;
    std::string room_path;
};

TEST_P(RoomReaders, DoTheSameWithTheMessagesTheyShare) {
    // The room's state as a re-read finds it: first the server fails, then it answers.
    fake->script("GET", "/api/v1/live/meetings/{room}",
                 {Reply::json(503, "{}"), Reply::json(200, R"({"title":"Depois","projectId":"proj-lido"})")});
    struct Case {
        const char* say;
        const char* event;   // the event that shows the message was handled …
        const char* payload; // … with this payload (nullptr: any)
        std::size_t rereads; // how often the room was read again because of it
        const char* title;   // the meeting's title afterwards
        const char* project; // … and its project (nullptr: none)
    };
    const Case cases[] = {
        {R"({"type":"note","update":"dQ=="})", "live:note", R"({"meetingId":"m1","update":"dQ=="})", 0, "Antes", nullptr},
        {R"({"type":"presence","state":"cA=="})", "live:presence", R"({"meetingId":"m1","update":"cA=="})", 0, "Antes",
         nullptr},
        {R"({"type":"note_compact"})", "live:noteCompact", R"("m1")", 0, "Antes", nullptr},
        {R"({"type":"resumed"})", "transcription:resumed", R"("m1")", 0, "Antes", nullptr},
        {R"({"type":"speaker","personId":"p1","name":"Bia","label":"B"})", "meeting:voices", R"("m1")", 0, "Antes",
         nullptr},
        {R"({"type":"segment","seq":4,"text":"bom dia","speaker":"B"})", "transcription:segment", nullptr, 0, "Antes",
         nullptr},
        // A rename takes the title only.
        {R"({"type":"meeting","title":"  Depois "})", "meetings:changed", "null", 0, "Depois", nullptr},
        {R"({"type":"meeting","title":"Outra","reclassified":false})", "meetings:changed", "null", 0, "Outra", nullptr},
        // The notice's own classification is never written: the room is read again (and that
        // read fails here, so nothing changes) …
        {R"({"type":"meeting","projectId":"proj-sala","groupId":null})", "meetings:changed", "null", 1, "Outra",
         nullptr},
        // … and the classification comes from the room itself.
        {R"({"type":"meeting","reclassified":true})", "meetings:changed", "null", 1, "Depois", "proj-lido"},
    };
    std::size_t rereads = fake->count("GET", room_path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.say);
        const auto before = events->count(c.event);
        socket->send(c.say);
        ASSERT_TRUE(eventually([&] { return events->count(c.event) > before; }));
        if (c.payload) EXPECT_EQ(payloads(c.event).back(), c.payload);
        rereads += c.rereads;
        ASSERT_TRUE(eventually([&] { return fake->count("GET", room_path) == rereads; }));
        ASSERT_TRUE(eventually([&] { return store->get_meeting("m1").value()->title == c.title; }));
        auto project = store->get_meeting("m1").value()->project_id;
        EXPECT_EQ(project, c.project ? std::optional<std::string>(c.project) : std::nullopt);
    }
    // The segment was stored once, the voice matched.
    auto segments = store->list_segments("m1").value();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].text, "bom dia");
    auto matches = store->speaker_matches("m1").value();
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].person_id, "p1");
}

INSTANTIATE_TEST_SUITE_P(BothReaders, RoomReaders, ::testing::Values(Reader::Forwarder, Reader::Follower),
                         [](const ::testing::TestParamInfo<Reader>& p) { return p.param == Reader::Forwarder ? "Forwarder" : "Follower"; });

} // namespace
} // namespace zel::test
