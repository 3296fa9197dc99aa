/*
 * Tests joining a meeting's shared room: the body sent, what is taken from the reply, and what is
 * stored or claimed afterwards. Most tests put a meeting in the store, join it and compare the
 * join body kept by the fake server's model. Scripted replies bypass that model, so those joins
 * are missing from its list. Failed joins must leave the stored room as it was. The last tests
 * cover joins that overlap, one that hangs, and a failing upload after a good join.
 */
#include "support.hpp"

namespace zel::test {
namespace {

using fake::Reply;
using Json = nlohmann::ordered_json;

using Join = LiveFixture;

TEST_F(Join, AttendeesAreSentOnceEachTrimmedAndLowerCasedTheFirstNamingThem) {
    project({person("p-bia", "bia@zel.app"), person("p-caio", "CAIO@zel.app"), person("p-duda", "duda@zel.app")});
    auto m = meeting("m1", "Planejamento");
    m.project_id = "proj";
    m.attendees = {{"Ana", " Ana@Zel.APP "}, {"Ana de novo", "ana@zel.app"}, {"Sem e-mail", std::nullopt},
                   {"Só espaços", "   "}, {"Caio do convite", "caio@zel.app"}};
    m.present_people = std::vector<std::string>{"p-caio", "p-bia"};
    ASSERT_TRUE(store->insert_meeting(m));

    ASSERT_TRUE(join("m1"));
    auto body = live->joins().at(0);
    EXPECT_EQ(body["attendees"].dump(), R"([{"email":"ana@zel.app","name":"Ana"},)"
                                        R"({"email":"caio@zel.app","name":"Caio do convite"},)"
                                        R"({"email":"bia@zel.app","name":"Nome p-bia"}])");
    // Duda is not present and not invited: not sent.
}

TEST_F(Join, BodyLeavesOutWhatTheMeetingDoesNotHave) {
    add_meeting("m1", "Só título");
    ASSERT_TRUE(join("m1", live::JoinMode::NoteOnly));
    // Absent fields are left out rather than sent as null, but an empty attendee list is still
    // sent as [].
    EXPECT_EQ(live->joins().at(0).dump(),
              R"({"title":"Só título","attendees":[],"canCaptureSystem":false,"sendsAudio":false})");

    auto full = meeting("m2", "Completa");
    full.calendar_event_id = "ev-1";
    full.project_id = "proj";
    full.meeting_type_id = "tipo";
    full.group_id = "grupo";
    ASSERT_TRUE(store->insert_meeting(full));
    ASSERT_TRUE(store->set_meeting_key("m2", "chave-2"));
    // A room stored by an earlier join is sent back as liveMeetingId, so the server can tell which
    // room the meeting had.
    ASSERT_TRUE(store->set_live_room("m2", "sala-antiga"));
    ASSERT_TRUE(join("m2", live::JoinMode::Recording));
    auto body = live->joins().at(1);
    EXPECT_EQ(body.dump(), std::string(R"({"liveMeetingId":"sala-antiga","calendarEventId":"ev-1","meetingKey":"chave-2",)") +
                               R"("title":"Completa","projectId":"proj","meetingTypeId":"tipo","groupId":"grupo",)" +
                               R"("attendees":[],"canCaptureSystem":true,"sendsAudio":true})");

    // A recording on a machine whose sound server cannot capture an output.
    auto mute = audio::FakeHost::make();
    // The two flags are independent: sendsAudio follows the join mode, while canCaptureSystem also
    // needs a host able to capture an output. The host is replaced for the whole application, so
    // this part stands last in the test.
    mute->set_can_capture_output(false);
    audio::set_host(app, mute);
    add_meeting("m3", "Sem saída");
    ASSERT_TRUE(join("m3", live::JoinMode::Recording));
    EXPECT_EQ(live->joins().at(2).dump(),
              R"({"title":"Sem saída","attendees":[],"canCaptureSystem":false,"sendsAudio":true})");
}

TEST_F(Join, IntervalRoomAndAudioClaim) {
    struct Case {
        std::optional<std::int64_t> heartbeat_ms;
        std::chrono::milliseconds interval;
    };
    // Values under a second are raised to 1000 ms, so 0 and 999 give the same interval as 1000,
    // while 1500 is kept. Without a value the interval is 5000 ms.
    const Case cases[] = {{0, 1000ms}, {999, 1000ms}, {1000, 1000ms}, {1500, 1500ms}, {std::nullopt, 5000ms}};
    int n = 0;
    for (const auto& c : cases) {
        // A new meeting for each case, so that no room stored by an earlier case is sent along.
        auto id = "m" + std::to_string(++n);
        add_meeting(id);
        live->set_heartbeat_ms(c.heartbeat_ms);
        auto joined = join(id);
        ASSERT_TRUE(joined);
        EXPECT_EQ(joined->beat_interval, c.interval) << (c.heartbeat_ms ? *c.heartbeat_ms : -1);
        // The same room must be found in three places: the handle, the store, and the audio claim
        // that lets a note use the recording's socket.
        EXPECT_EQ(store->live_room(id).value(), joined->room);
        EXPECT_EQ(live::audio_room_of(app, id), joined->room);
        auto socket = live->socket(joined->room);
        ASSERT_TRUE(socket);
        EXPECT_EQ(joined->audio_url, socket->url());
        EXPECT_EQ(joined->audio_token, socket->token());
    }
    EXPECT_TRUE(logs->has({"entrou na reunião compartilhada", "modo=gravando"}));

    // A note-only join claims no audio.
    add_meeting("nota");
    ASSERT_TRUE(join("nota", live::JoinMode::NoteOnly));
    EXPECT_EQ(live::audio_room_of(app, "nota"), std::nullopt);
    EXPECT_TRUE(logs->has({"entrou na reunião compartilhada", "só a nota"}));
    // m1 was joined for recording by the first case above, so it holds a claim that can be
    // dropped.
    live::audio_left(app, "m1");
    EXPECT_EQ(live::audio_room_of(app, "m1"), std::nullopt);
}

TEST_F(Join, RepliesThatGiveNoRoom) {
    add_meeting("m1");
    // Storing an old room first lets the loop show that a failed join doesn't overwrite it with
    // sala-nova or clear it.
    ASSERT_TRUE(store->set_live_room("m1", "sala-antiga"));
    struct Case {
        Reply reply;
        std::string log; // the line it leaves, if any
    };
    // A usable reply needs a room id, an audio object with both url and token, and an interval
    // that, if given, is a whole number not below zero. A repeated key spoils the reply as well.
    // These malformed replies have status 200.
    std::vector<Case> cases = {
        {Reply::json(200, R"({"liveMeetingId":"sala-nova"})"), ""},
        {Reply::json(200, R"({"liveMeetingId":"sala-nova","audio":null})"), ""},
        {Reply::json(200, R"({"liveMeetingId":"sala-nova","heartbeatMs":-1,"audio":{"url":"ws://x","token":"t"}})"), ""},
        {Reply::json(200, R"({"liveMeetingId":"sala-nova","heartbeatMs":1.5,"audio":{"url":"ws://x","token":"t"}})"), ""},
        {Reply::json(200, R"({"liveMeetingId":"a","liveMeetingId":"b","audio":{"url":"ws://x","token":"t"}})"), ""},
        {Reply::json(200, R"({"audio":{"url":"ws://x","token":"t"}})"), ""},
        {Reply::json(200, R"({"liveMeetingId":"sala-nova","audio":{"url":"ws://x"}})"), ""},
        {Reply::json(404, R"({"error":"sem_sala"})"), "status=404"},
        {Reply::json(401, "{}"), "status=401"},
        {Reply::dropped(), ""},
    };
    for (auto& c : cases) {
        fake->script("POST", "/api/v1/live/meetings", {c.reply});
        EXPECT_FALSE(join("m1")) << c.reply.body;
        EXPECT_EQ(store->live_room("m1").value(), "sala-antiga") << c.reply.body;
        EXPECT_EQ(live::audio_room_of(app, "m1"), std::nullopt);
        if (!c.log.empty()) EXPECT_TRUE(logs->has({"sala indisponível — gravando sozinho", c.log})) << c.reply.status;
    }
    // The two lines come from the 404 and the 401. Malformed replies and the dropped connection
    // give no room either, but don't leave this line.
    EXPECT_EQ(logs->count({"sala indisponível"}), 2u);

    fake->script("POST", "/api/v1/live/meetings", {Reply::json(403, "{}")});
    EXPECT_FALSE(join("m1", live::JoinMode::NoteOnly));
    EXPECT_TRUE(logs->has({"sala indisponível — a nota fica só nesta máquina", "status=403"}));

    // No meeting, no session: nothing is sent.
    auto before = live->joins().size();
    EXPECT_FALSE(join("nao-existe"));
    sign_out();
    EXPECT_FALSE(join("m1"));
    EXPECT_EQ(live->joins().size(), before);
}

TEST_F(Join, TwoJoinsOfOneMeetingRunOneAfterTheOther) {
    add_meeting("m1");
    // The first answer comes late: the second join waits for it and sends the room it stored.
    fake->script("POST", "/api/v1/live/meetings",
                 {Reply::json(200, R"({"liveMeetingId":"sala-1","audio":{"url":"ws://x","token":"t"}})").after(300ms)});
    auto first = start(live::join_room(app, "m1", live::JoinMode::Recording));
    // The first join's request must have arrived before the second join starts, or either of them
    // could go first and take the delayed reply.
    ASSERT_TRUE(eventually([&] { return fake->count("POST", "/api/v1/live/meetings") == 1; }));
    auto second = start(live::join_room(app, "m1", live::JoinMode::NoteOnly));
    ASSERT_TRUE(first.get());
    auto joined = second.get();
    ASSERT_TRUE(joined);
    ASSERT_EQ(live->joins().size(), 1u); // (the scripted first reply is not the model's)
    // sala-1 exists in the first reply alone, so finding it in the second body proves that the
    // second join waited until the first had stored its room.
    EXPECT_EQ(live->joins().at(0)["liveMeetingId"], "sala-1");
}

TEST_F(Join, AHungJoinDoesNotHoldEveryLaterJoin) {
    // The process-wide permit is held across the request, so the request is bounded.
    lib::AppHandle other = lib::AppHandle::create();
    auth::install(other);
    auth::set_keychain(other, keys); // the same signed-in user
    other.manage(store);
    register_states(other, 300ms);
    add_meeting("hung");
    add_meeting("next");
    // One reply is scripted and the hung join takes it, so the next join is answered by the model.
    // The delay of 4 s is far beyond the 300 ms bound.
    fake->script("POST", "/api/v1/live/meetings",
                 {Reply::json(200, R"({"liveMeetingId":"tarde","audio":{"url":"ws://x","token":"t"}})").after(4s)});
    // Real time is measured here, not the controlled clock, because the delay is in the server's
    // answer.
    auto began = std::chrono::steady_clock::now();
    auto hung = start(live::join_room(other, "hung", live::JoinMode::Recording));
    ASSERT_TRUE(eventually([&] { return fake->count("POST", "/api/v1/live/meetings") == 1; }));
    auto next = start(live::join_room(other, "next", live::JoinMode::Recording));
    ASSERT_EQ(next.wait_for(3s), std::future_status::ready) << "the second join waited for the hung one";
    EXPECT_TRUE(next.get());
    // The hung join gives up at its bound and yields no room. Its late reply would have been a
    // valid one.
    EXPECT_FALSE(hung.get());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

TEST_F(Join, AFailedUploadDoesNotChangeTheJoin) {
    add_meeting("m1");
    fake->script("POST", "/api/v1/meetings/sync", {Reply::dropped()});
    auto joined = join("m1");
    ASSERT_TRUE(joined);
    EXPECT_EQ(store->live_room("m1").value(), joined->room);
    // The upload runs after the join has already returned, so both the request and its log line
    // are waited for.
    ASSERT_TRUE(eventually([&] { return fake->count("POST", "/api/v1/meetings/sync") == 1; }));
    EXPECT_TRUE(eventually([&] { return logs->has({"o elo com a sala sobe na próxima rodada", "error="}); }));

    // Accepted: the server's copy carries the room.
    ASSERT_TRUE(join("m1"));
    ASSERT_TRUE(eventually([&] { return live->server().meeting_ids().size() == 1; }));
}

} // namespace
} // namespace zel::test
