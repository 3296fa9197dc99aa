/*
 * Drives the room-related commands against a fake backend and checks what each leaves in its
 * reply, in the open text channels, in the local store and in the log. Texts for a room pass
 * through a bounded channel registered with open_rooms, whose receiving end the test keeps and
 * reads. A change to a meeting goes out as a PATCH, and the stored copy is touched only after a
 * usable answer. Replies are scripted before the call that consumes them. Log lines pile up over a
 * test, so checks either expect a total or compare with a count taken beforehand.
 */
#include "support.hpp"

#include "meetings/base/common.hpp"
#include "sync/room.hpp"

namespace zel::test {
namespace {

using fake::Reply;
using meetings::Holder;
using Json = nlohmann::ordered_json;

class RoomCommands : public LiveFixture {
protected:
    // The sender is handed to open_rooms and the test reads the receiver with try_receive. The
    // capacity is the number of unread texts that fit before an offer is refused, so a test about
    // a full queue asks for 1.
    std::pair<stt::TextSender, lib::Receiver<std::string>> queue(std::size_t capacity = 4) {
        return lib::channel<std::string>(capacity);
    }
};

TEST_F(RoomCommands, MessagesGoToTheMeetingsOwnSocketWithoutWaiting) {
    // The keys are out of order on purpose. ordered_json keeps insertion order, so the sorted text
    // expected below can only come from the sending side, which sorts at each level, including
    // objects inside arrays. "A" comes before "b" because capitals sort first by byte value.
    const Json message = {{"type", "x"}, {"b", {{"z", 1}, {"a", Json::array({Json{{"d", 1}, {"c", 2}}})}}}, {"A", true}};
    // Nothing open: false, no line.
    EXPECT_FALSE(meetings::send_to_room(app, "m1", message));
    EXPECT_FALSE(logs->has({"recusado"}));

    // The recording of m1 without a text channel yet: false, no line.
    auto recording = meetings::open_rooms(app).open(Holder::Recording, "m1", std::nullopt);
    // The recording is open for the right meeting but was given nullopt as its sender, so there is
    // nowhere to put the text. That is an ordinary state before set_sender, hence no refusal line.
    EXPECT_FALSE(meetings::send_to_room(app, "m1", message));
    EXPECT_FALSE(logs->has({"recusado"}));

    // A note of m2 followed while m1 is recorded: the note's channel.
    auto [note_tx, note_rx] = queue(2);
    auto note = meetings::open_rooms(app).open(Holder::Note, "m2", note_tx);
    EXPECT_TRUE(meetings::send_to_room(app, "m2", message));
    EXPECT_EQ(note_rx.try_receive(), R"({"A":true,"b":{"a":[{"c":2,"d":1}],"z":1},"type":"x"})");

    // The recording's channel wins for its own meeting.
    auto [rec_tx, rec_rx] = queue(1);
    recording.set_sender(rec_tx);
    // Both holders now have a channel for m1. The text turning up in rec_rx shows that the
    // recording is chosen over the note.
    auto note_m1 = meetings::open_rooms(app).open(Holder::Note, "m1", note_tx);
    EXPECT_TRUE(meetings::send_to_room(app, "m1", Json{{"type", "confirm"}}));
    EXPECT_EQ(rec_rx.try_receive(), R"({"type":"confirm"})");
    note_m1.close();

    // A full queue: false, and the next offer is made normally.
    EXPECT_TRUE(meetings::send_to_room(app, "m1", Json{{"n", 1}}));
    // With a capacity of 1, n=1 fills the queue and n=2 is turned away at once instead of waiting.
    // Reading n=1 frees the slot for n=3, and n=3 being the next text out shows that n=2 was
    // dropped, not held back for later.
    EXPECT_FALSE(meetings::send_to_room(app, "m1", Json{{"n", 2}}));
    (void)rec_rx.try_receive();
    EXPECT_TRUE(meetings::send_to_room(app, "m1", Json{{"n", 3}}));
    EXPECT_EQ(rec_rx.try_receive(), R"({"n":3})");

    // A third meeting: false and one warn line.
    EXPECT_FALSE(meetings::send_to_room(app, "m3", message));
    EXPECT_EQ(logs->count({"recusado: a sala aberta é de outra reunião", "reuniao=m3"}), 1u);

    // A closed socket: false.
    rec_rx.reset();
    // The recording still holds m1 with its sender, but the receiving end is gone, so the offer
    // fails without a log line.
    EXPECT_FALSE(meetings::send_to_room(app, "m1", message));
    recording.close();
    note.close();
    EXPECT_FALSE(meetings::send_to_room(app, "m2", message));
    // The one refusal is still the m3 line. Once both holders are closed, m2 falls under the
    // silent "nothing open" case, not under "another meeting's room".
    EXPECT_EQ(logs->count({"recusado"}), 1u);
}

TEST_F(RoomCommands, StoreFailuresBecomeShortCodesAndChangesANullNotice) {
    using storage::StorageError;
    struct Case {
        StorageError error;
        std::string code;
        std::string text;
    };
    const Case cases[] = {{StorageError::Open, "storage_open", "falha ao abrir o banco local"},
                          {StorageError::Query, "storage_query", "falha ao ler/gravar no banco local"},
                          {StorageError::NotFound, "not_found", "reunião não encontrada"},
                          {StorageError::Invalid, "invalid", "operação inválida"}};
    for (const auto& c : cases) {
        EXPECT_EQ(meetings::to_ui("get_meeting", c.error), c.code);
        // The code goes to the caller while the readable text goes only to the log. The four texts
        // differ, so a count of 1 holds for each round although the lines accumulate.
        EXPECT_EQ(logs->count({"operação de banco falhou", "op=get_meeting", "error=\"" + c.text + "\""}), 1u) << c.code;
    }
    meetings::notify_changed(app);
    // Comparing the whole list checks two things: the notice carries null and no meeting id, and
    // the translated failures above sent no notice of their own.
    EXPECT_EQ(payloads("meetings:changed"), std::vector<std::string>{"null"});
}

class RoomChange : public RoomCommands {
protected:
    // Runs the change to its end on m1. The result holds either what was done (Applied or NotSent)
    // or a short failure code as text.
    boost::system::result<sync::Change, std::string> change(Json c) {
        return run(sync::change_meeting(app, "m1", std::move(c)));
    }
};

TEST_F(RoomChange, WithoutARoomNothingIsSent) {
    add_meeting("m1");
    auto out = change(Json{{"projectId", "p"}});
    ASSERT_TRUE(out);
    // A meeting with no live room is a success with its own value, not an error, and no request
    // leaves for it.
    EXPECT_EQ(*out, sync::Change::NotSent);
    EXPECT_EQ(fake->count("PATCH", "/api/v1/live/meetings/sala-1"), 0u);
}

TEST_F(RoomChange, TheServerDecidesAndTheLocalCopyFollowsIt) {
    add_meeting("m1");
    // The slash in the room id is deliberate: it must be percent-encoded to stay within one path
    // segment, as the request target checked after the loop shows.
    ASSERT_TRUE(store->set_live_room("m1", "sala/1"));
    auto [tx, rx] = queue();
    auto note = meetings::open_rooms(app).open(Holder::Note, "m1", tx);
    struct Case {
        Reply reply;
        std::string code; // "" when done in the room
        bool warns;
    };
    // A refusal passes on the server's own code when the body has one, as with 409, and otherwise
    // becomes "recusado". 401, 408, 429, 5xx and a dropped connection count as not having reached
    // the room, so the "error" in the 401 body is ignored. A 200 whose body is an array gives no
    // room state and is treated the same way.
    std::vector<Case> cases = {
        {Reply::json(409, R"({"error":"tipo_fechado"})"), "tipo_fechado", false},
        {Reply::json(400, ""), "recusado", false},
        {Reply::json(404, "{}"), "recusado", false},
        {Reply::json(401, R"({"error":"x"})"), "sync_offline", true},
        {Reply::json(408, "{}"), "sync_offline", true},
        {Reply::json(429, "{}"), "sync_offline", true},
        {Reply::json(503, "{}"), "sync_offline", true},
        {Reply::dropped(), "sync_offline", true},
        {Reply::json(200, "[1]"), "sync_offline", true},
    };
    for (auto& c : cases) {
        fake->script("PATCH", "/api/v1/live/meetings/{room}", {c.reply});
        // Taken afresh each round because earlier cases have already logged this line; only a case
        // with warns set may add one.
        auto warned = logs->count({"a mudança não chegou à sala"});
        auto out = change(Json{{"meetingTypeId", "tipo-1"}});
        ASSERT_FALSE(out) << c.reply.status;
        EXPECT_EQ(out.error(), c.code) << c.reply.status;
        EXPECT_EQ(logs->count({"a mudança não chegou à sala", "reuniao=m1"}), warned + (c.warns ? 1 : 0)) << c.reply.status;
        // The requested type must not be written ahead of the answer, and the open note channel
        // must stay empty, or the local copy and the room would disagree after a refusal.
        EXPECT_EQ(store->get_meeting("m1").value()->meeting_type_id, std::nullopt);
        EXPECT_FALSE(rx.try_receive());
    }
    EXPECT_EQ(fake->requests().back().target, "/api/v1/live/meetings/sala%2F1");
    EXPECT_EQ(fake->requests().back().body, R"({"meetingTypeId":"tipo-1"})");

    // Accepted: the room's state (not the change asked) is applied, and the room hears it once.
    fake->script("PATCH", "/api/v1/live/meetings/{room}",
                 {Reply::json(200, R"({"title":"Da sala","projectId":"proj-sala","meetingTypeId":"tipo-1",)"
                                   R"("classifiedAt":"2026-01-01T10:00:00Z","extra":true})")});
    auto changed_before = changed();
    auto out = change(Json{{"meetingTypeId", "tipo-1"}});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, sync::Change::Applied);
    auto m = store->get_meeting("m1").value().value();
    // Only the type was asked for, so the title and project can only have come from the reply. The
    // unknown "extra" field does no harm.
    EXPECT_EQ(m.title, "Da sala");
    EXPECT_EQ(m.project_id, "proj-sala");
    EXPECT_EQ(m.meeting_type_id, "tipo-1");
    EXPECT_EQ(changed(), changed_before + 1);
    EXPECT_EQ(rx.try_receive(), R"({"reclassified":true,"type":"meeting"})");
    EXPECT_FALSE(rx.try_receive());
    EXPECT_TRUE(logs->has({"a sala mudou a reunião — a cópia daqui acompanhou", "reuniao=m1"}));
}

TEST_F(RoomCommands, RecordingRoomAndTheRoomSweeps) {
    auto room = [&](const std::string& id) { return call(app, "recording_room", R"({"meetingId":")" + id + R"("})").reply; };
    EXPECT_TRUE(room("m1").value.is_null());
    // Puts the entry straight into the shared state, so the command can be tested without joining
    // a room. audio_left must then remove it.
    app.state<live::AudioRooms>().put("m1", "sala-1");
    EXPECT_EQ(room("m1").value, "sala-1");
    live::audio_left(app, "m1");
    EXPECT_TRUE(room("m1").value.is_null());

    // The sweep: the server's answer, or "sync_offline" with a debug line.
    add_meeting("m1");
    ASSERT_TRUE(store->set_live_room("m1", "sala-1"));
    EXPECT_TRUE(call(app, "sync_rooms_now").reply.ok);
    EXPECT_EQ(fake->count("POST", "/api/v1/meetings/deleted"), 1u);
    fake->script("POST", "/api/v1/meetings/deleted", {Reply::dropped()});
    auto swept = call(app, "sync_rooms_now").reply;
    EXPECT_FALSE(swept.ok);
    // On failure the same reply value carries the error code instead of a result.
    EXPECT_EQ(swept.value, "sync_offline");
    EXPECT_TRUE(logs->has({"não deu para acertar as salas agora"}));
}

TEST_F(RoomCommands, LiveMeetingsRelaysTheBackendsList) {
    struct Case {
        Reply reply;
        std::string answer;
    };
    // Absent optional fields are filled with null and unknown ones dropped, while startedAt passes
    // through as plain text, even "x". One bad row (no title, or a present person without an
    // email) or a repeated "meetings" key empties the list. HTTP errors and a dropped connection
    // also give "[]" with an ok reply.
    std::vector<Case> cases = {
        {Reply::json(200, "{}"), "[]"},
        {Reply::json(200, R"({"meetings":[]})"), "[]"},
        {Reply::json(200, R"({"meetings":[{"liveMeetingId":"s1","title":"T","startedAt":"2026-01-01T10:00:00Z","x":1}]})"),
         R"([{"liveMeetingId":"s1","title":"T","calendarEventId":null,"meetingKey":null,"projectId":null,)"
         R"("meetingTypeId":null,"startedAt":"2026-01-01T10:00:00Z","present":[],"startedBy":null,"joined":false}])"},
        {Reply::json(200, R"({"meetings":[{"liveMeetingId":"s1","title":"T","startedAt":"x",)"
                          R"("present":[{"email":"a@zel.app"}],"startedBy":{"email":"a@zel.app","name":"Ana"},"joined":true}]})"),
         R"([{"liveMeetingId":"s1","title":"T","calendarEventId":null,"meetingKey":null,"projectId":null,)"
         R"("meetingTypeId":null,"startedAt":"x","present":[{"email":"a@zel.app","name":null}],)"
         R"("startedBy":{"email":"a@zel.app","name":"Ana"},"joined":true}])"},
        {Reply::json(200, R"({"meetings":[{"liveMeetingId":"s1","startedAt":"x"}]})"), "[]"},
        {Reply::json(200, R"({"meetings":[{"liveMeetingId":"s1","title":"T","startedAt":"x","present":[{"name":"A"}]}]})"), "[]"},
        {Reply::json(200, R"({"meetings":[],"meetings":[]})"), "[]"},
        {Reply::json(401, "{}"), "[]"},
        {Reply::json(500, "{}"), "[]"},
        {Reply::dropped(), "[]"},
    };
    for (auto& c : cases) {
        fake->script("GET", "/api/v1/live/meetings", {c.reply});
        auto out = call(app, "live_meetings");
        ASSERT_TRUE(out.reply.ok);
        EXPECT_EQ(json::write(out.reply.value), c.answer) << c.reply.body;
    }
    EXPECT_FALSE(logs->has({"live"}));

    // The model: a room someone else opened, then joined by this machine.
    auto seeded = live->seed("Daily", fake::LiveRooms::Participant{"bruno.lima@zel.app", "Bruno Lima"}, "chave");
    auto rows = call(app, "live_meetings").reply.value;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["liveMeetingId"], seeded);
    EXPECT_EQ(rows[0]["joined"], false);
    EXPECT_EQ(rows[0]["startedBy"]["name"], "Bruno Lima");
    add_meeting("m1");
    // The same key as the seeded room makes the join land in that room instead of a new one, so
    // row 0 turns to joined and lists two people: the seeded one and this user.
    ASSERT_TRUE(store->set_meeting_key("m1", "chave"));
    ASSERT_TRUE(join("m1"));
    rows = call(app, "live_meetings").reply.value;
    EXPECT_EQ(rows[0]["joined"], true);
    EXPECT_EQ(rows[0]["present"].size(), 2u);
}

TEST_F(RoomCommands, PresentPeopleAreCalledIntoTheRoom) {
    project({person("a", "a@zel.app"), person("b", "b@zel.app"), person("c", "c@externo.com")});
    auto m = meeting("m1");
    m.project_id = "proj";
    // Present people are stored as project person ids. b is left out as absent and c is present
    // with an address at another domain, so only a is expected among the invited.
    m.present_people = std::vector<std::string>{"a", "c"};
    ASSERT_TRUE(store->insert_meeting(m));
    auto e = join("m1");
    ASSERT_TRUE(e);
    run(live::invite_present_attendees(app, *store, "m1"));
    auto room = live->room(e->room);
    ASSERT_EQ(room->invited.size(), 1u);
    EXPECT_EQ(room->invited[0].dump(), R"({"email":"a@zel.app","name":"Nome a"})");
}

} // namespace
} // namespace zel::test
