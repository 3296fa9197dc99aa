// Joining a live meeting locally; presence to the room and the note's local state.
#include "support.hpp"

#include <set>
#include <thread>

namespace zel::test {
namespace {

// Runs the commands for joining a live meeting, sending presence and keeping the note's local
// state, then checks the reply against the store behind it. A join looks first for a meeting
// already in that room, then for one with the calendar event, then for one with the key, and
// creates a meeting only when none fits. The tests use changed() as a running count: it goes up by
// one when a join writes and stays put when it finds the room or fails.
class Joining : public CatalogFixture {
protected:
    json::Value join(const std::string& args) {
        auto [ok, value] = invoke("join_live_meeting", args);
        // The failure is recorded and the test goes on with the reply it got: a gtest ASSERT needs
        // a function that returns void.
        EXPECT_TRUE(ok) << args << " → " << json::write(value);
        return value;
    }
};

TEST_F(Joining, ANewRoomGetsANewMeetingAndLaterCallsFindIt) {
    auto created = join(R"({"liveMeetingId":"sala-1","title":"Diária","projectId":"p1","meetingTypeId":"t1",)"
                        R"("calendarEventId":"ev-1","meetingKey":"  chave-1  "})");
    const std::string id = created["id"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(created["title"], "Diária");
    EXPECT_EQ(created["startedAtMs"], clock->now_ms());
    EXPECT_EQ(created["calendarEventId"], "ev-1");
    EXPECT_EQ(created["projectId"], "p1");
    EXPECT_EQ(created["meetingTypeId"], "t1");
    EXPECT_TRUE(created["groupId"].is_null());
    EXPECT_EQ(created["attendees"], json::Value::array());
    EXPECT_EQ(store->live_room(id).value(), "sala-1");
    // The key was sent with two blanks on either side and is stored without them.
    EXPECT_EQ(store->meeting_key(id).value(), "chave-1");
    EXPECT_TRUE(store->is_queued(id).value());
    EXPECT_EQ(changed(), 1u);

    // The same room again: the same meeting, nothing written, whatever the other arguments.
    auto again = join(R"({"liveMeetingId":"sala-1","title":"Outro","calendarEventId":"ev-2"})");
    EXPECT_EQ(json::write(again), json::write(created));
    EXPECT_EQ(changed(), 1u);

    // Without a title: the empty title; each creation its own id.
    auto other = join(R"({"liveMeetingId":"sala-2","meetingKey":"   ","calendarEventId":""})");
    EXPECT_EQ(other["title"], "");
    EXPECT_NE(other["id"], created["id"]);
    EXPECT_TRUE(other["calendarEventId"].is_null());
    // A key of blanks alone is stored as no key, not as an empty one.
    EXPECT_EQ(store->meeting_key(other["id"].get<std::string>()).value(), std::nullopt);
}

TEST_F(Joining, AnOversizedTitleFromThePageIsCutWithAWarning) {
    LogLines lines;
    const std::string title(8 * 1024 * 1024, 't');
    auto created = join(json::write(json::Value{{"liveMeetingId", "sala-1"}, {"title", title}}));
    EXPECT_EQ(created["title"], title.substr(0, 300));
    // The cut holds for the stored row as well as the reply. The title is plain ASCII, so 300
    // characters are also 300 bytes here, while the warning gives the size before the cut: 8 ×
    // 1024 × 1024 = 8388608.
    EXPECT_EQ(store->get_meeting(created["id"].get<std::string>()).value()->title, title.substr(0, 300));
    EXPECT_TRUE(lines.has({"WARN", "texto longo demais", "campo=title", "bytes=8388608"})) << lines.text();
}

TEST_F(Joining, ARoomOfSeveralMeetingsIsTheEarliestOnes) {
    // The later meeting goes in first, so the order of insertion cannot produce the expected
    // answer; only the start, 10 before 20, does.
    add("tarde", 20, "Tarde", "sala-1");
    add("cedo", 10, "Cedo", "sala-1");
    EXPECT_EQ(join(R"({"liveMeetingId":"sala-1"})")["id"], "cedo");
    EXPECT_EQ(changed(), 0u);
}

TEST_F(Joining, ExistingMeetingsAreAdoptedByCalendarEventThenByKey) {
    auto by_event = meeting("do-evento", "Do calendário");
    by_event.calendar_event_id = "ev-1";
    by_event.project_id = "p-proprio";
    ASSERT_TRUE(store->insert_meeting(by_event));
    add("da-chave", 2, "Da chave");
    ASSERT_TRUE(store->set_meeting_key("da-chave", "chave-1"));

    // Both name a meeting: the calendar event wins, and the meeting keeps its own fields.
    auto adopted = join(R"({"liveMeetingId":"sala-1","title":"Da sala","projectId":"p-sala",)"
                        R"("calendarEventId":"ev-1","meetingKey":"chave-1"})");
    EXPECT_EQ(adopted["id"], "do-evento");
    EXPECT_EQ(adopted["title"], "Do calendário");
    EXPECT_EQ(adopted["projectId"], "p-proprio");
    EXPECT_EQ(store->live_room("do-evento").value(), "sala-1");
    // The key sent along is not copied to the adopted meeting. It stays with da-chave, which is
    // why the next join can still find that one by it.
    EXPECT_EQ(store->meeting_key("do-evento").value(), std::nullopt);
    EXPECT_EQ(changed(), 1u);

    // No meeting has this event, so the search falls through to the key, which is trimmed before
    // it is compared.
    auto keyed = join(R"({"liveMeetingId":"sala-2","calendarEventId":"ev-sem-reuniao","meetingKey":" chave-1"})");
    EXPECT_EQ(keyed["id"], "da-chave");
    EXPECT_EQ(store->live_room("da-chave").value(), "sala-2");
    EXPECT_EQ(changed(), 2u);
}

TEST_F(Joining, SimultaneousJoinsOfOneRoomMakeOneMeeting) {
    std::vector<std::thread> callers;
    std::mutex mutex;
    std::set<std::string> ids;
    for (int i = 0; i < 6; ++i) {
        callers.emplace_back([&] {
            auto out = call(app, "join_live_meeting", R"({"liveMeetingId":"sala-1"})");
            // The lock covers only the set. The calls themselves run unguarded, so that the joins
            // really overlap.
            std::lock_guard lock(mutex);
            ids.insert(out.reply.value["id"].get<std::string>());
        });
    }
    // Joining the threads first lets the set be read below without the lock.
    for (auto& t : callers) t.join();
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(changed(), 1u);
}

TEST_F(Joining, StoreFailuresAnswerTheirCodeAndSendNothing) {
    // The trigger breaks only the insert. The lookups before it still work, so the failure comes
    // at the point of creating the meeting.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) {
        c.exec("CREATE TRIGGER recusa BEFORE INSERT ON meetings BEGIN SELECT RAISE(ABORT, 'recusado'); END");
    }));
    EXPECT_EQ(code_of("join_live_meeting", R"({"liveMeetingId":"sala-1"})"), "storage_query");
    EXPECT_EQ(changed(), 0u);
    EXPECT_NE(code_of("join_live_meeting", R"({"title":"x"})"), "");
}

// ---- presence and the note's local state ----

TEST_F(Joining, PresenceWithoutAnOpenRoomSocketIsNotSent) {
    add("m", 1, "R", "sala-1");
    EXPECT_EQ(ok_json("send_presence_update", R"({"meetingId":"m","state":"AQID"})"), "false");
    EXPECT_EQ(ok_json("send_presence_update", R"({"meetingId":"m","state":""})"), "false");
    EXPECT_NE(code_of("send_presence_update", R"({"meetingId":"m"})"), "");
}

TEST_F(Joining, NoteStateIsCanonicalBase64AndComesBackAsSaved) {
    add("m", 1);
    EXPECT_EQ(ok_json("load_local_note_state", R"({"meetingId":"m"})"), "null");
    EXPECT_EQ(ok_json("load_local_note_state", R"({"meetingId":"nenhuma"})"), "null");
    // These cover no padding, one and two padding characters, and the + and / of the standard
    // alphabet.
    for (const std::string state : {"AAEC/w==", "+/+/", "YQ==", "YWI="}) {
        EXPECT_EQ(ok_json("save_local_note_state", R"({"meetingId":"m","state":")" + state + R"("})"), "null");
        EXPECT_EQ(ok_json("load_local_note_state", R"({"meetingId":"m"})"), "\"" + state + "\"");
    }
    // The store holds the decoded bytes: YWI=, saved last, is the two bytes a and b.
    EXPECT_EQ(store->shared_note_state("m").value(), (storage::Blob{'a', 'b'}));
    // YR== would decode to the same byte as YQ==, but its unused low bits are not zero, so it is
    // not the canonical spelling. The others lack padding, hold a blank, go on after the padding,
    // use the URL alphabet, are padding alone or are not ASCII.
    for (const std::string bad : {"YQ", "YQ=", "YR==", "Y Q==", "YQ==YQ==", "-_==", "====", "éé=="}) {
        EXPECT_EQ(code_of("save_local_note_state", R"({"meetingId":"m","state":")" + bad + R"("})"),
                  "estado da nota não é base64")
            << bad;
    }
    EXPECT_EQ(store->shared_note_state("m").value(), (storage::Blob{'a', 'b'}));
    EXPECT_EQ(code_of("save_local_note_state", R"({"meetingId":"nenhuma","state":"YQ=="})"), "not_found");
    EXPECT_EQ(ok_json("save_local_note_state", R"({"meetingId":"m","state":""})"), "null");
    // An empty state is stored as an empty blob, which differs from having none. The one-byte
    // fallback makes a missing state fail the comparison.
    EXPECT_EQ(store->shared_note_state("m").value().value_or(storage::Blob{1}), storage::Blob{});
}

} // namespace
} // namespace zel::test
