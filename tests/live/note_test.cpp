/*
 * Tests following a meeting's note in a shared room: opening and closing the follow, sending
 * updates, and turning the room's messages into events and stored data. Most tests call commands
 * by name with JSON arguments, then look at the fake room's socket, the recorded events, the log
 * and the store. One follow is held at a time, and its id ties it to the listener that may end it.
 * Socket messages and listeners run in the background, so their results are waited for. The last
 * tests cover the copy of the note kept by the server.
 */
#include "support.hpp"

#include "backend/api.hpp"
#include "meetings/base/common.hpp"

namespace zel::test {
namespace {

using fake::Reply;
using Json = nlohmann::ordered_json;

// Identity tokens of another signed-in user, for a second program in the same test.
class FixedTokens : public backend::IdentityTokens {
public:
    explicit FixedTokens(std::string token) : token_(std::move(token)) {}
    // Answers at once with a copy of the token, without renewing it or reporting a problem. The
    // application passed in is ignored.
    boost::asio::awaitable<zel::Result<std::string, backend::TokenProblem>> identity_token(lib::AppHandle) override {
        co_return token_;
    }

private:
    std::string token_;
};

// Commands are called through their names with JSON text, so argument parsing and the shape of the
// reply are tested along with the behaviour.
class SharedNote : public LiveFixture {
protected:
    std::optional<std::string> watch(const lib::AppHandle& a, const std::string& meeting_id) {
        auto out = call(a, "watch_shared_note", R"({"meetingId":")" + meeting_id + R"("})");
        EXPECT_TRUE(out.reply.ok);
        // A null reply means that the note isn't followed in a room. It is a successful answer, so
        // reply.ok is still expected to be true.
        if (out.reply.value.is_null()) return std::nullopt;
        return out.reply.value.get<std::string>();
    }
    std::optional<std::string> watch(const std::string& meeting_id) { return watch(app, meeting_id); }
    bool send_update(const lib::AppHandle& a, const std::string& meeting_id, const std::string& extra) {
        // `extra` is spliced in as raw JSON members after a comma, as in "update":"AQID". It must
        // not be empty, or the comma would be left hanging and the arguments would not parse.
        auto out = call(a, "send_note_update", R"({"meetingId":")" + meeting_id + R"(",)" + extra + "}");
        EXPECT_TRUE(out.reply.ok) << out.reply.value.dump();
        return out.reply.value.get<bool>();
    }
    // The room's socket of a room id, once this machine's connection is there.
    std::shared_ptr<fake::FakeRoom> socket(const std::string& room, std::size_t connections = 1) {
        auto s = live->socket(room);
        EXPECT_TRUE(s);
        // The connection is opened in the background, so a test that reads upgrades or sends
        // messages must wait for it first. Pass 2 when two programs share the room.
        if (s) EXPECT_TRUE(s->wait_for([&] { return s->open_connections() >= connections; }));
        return s;
    }
    // Whether the event comes to this program (or to another program of the test).
    bool has_event(std::string_view name, const std::string& payload) { return has_event(*events, name, payload); }
    static bool has_event(const lib::RecordingSink& sink, std::string_view name, const std::string& payload) {
        // The sink keeps what was sent earlier, so an old event with the same payload also
        // satisfies this. Tests that expect a repeat compare the count instead. Payloads are
        // compared as exact text.
        return eventually([&] {
            for (const auto& e : sink.sent())
                if (e.event == name && e.payload == payload) return true;
            return false;
        });
    }
};

TEST_F(SharedNote, TwoFollowersOfOneNoteSeeEachOthersUpdatesAndPresence) {
    // Ana's program.
    ASSERT_TRUE(store->insert_meeting(meeting("m-ana", "Daily")));
    // Both programs give their meeting the key chave-daily. The meeting ids and the stores differ,
    // so the key is what brings them into one room.
    ASSERT_TRUE(store->set_meeting_key("m-ana", "chave-daily"));
    // Bruno's program: its own application, store and account.
    TestApp bruno_program;
    const auto& bruno = bruno_program.app;
    register_states(bruno);
    auto tokens = std::make_shared<FixedTokens>(fake->issue_id_token("bruno.lima@zel.app", 3600));
    // Registered under the interface type, so that a lookup of IdentityTokens in this application
    // finds Bruno's token and his joins carry his account.
    bruno.manage<backend::IdentityTokens>(tokens);
    auto bruno_store = storage::Store::open_in_memory(bruno_program.clock).value();
    bruno.manage(bruno_store);
    ASSERT_TRUE(bruno_store->insert_meeting(meeting("m-bruno", "Daily")));
    ASSERT_TRUE(bruno_store->set_meeting_key("m-bruno", "chave-daily"));

    auto room = watch("m-ana");
    ASSERT_TRUE(room);
    EXPECT_EQ(watch(bruno, "m-bruno"), room);
    EXPECT_EQ(bruno_store->live_room("m-bruno").value(), *room);
    // Both connections must be open before the first update is sent, or the other program could
    // miss it.
    auto s = socket(*room, 2);
    auto people = live->room(*room)->participants;
    ASSERT_EQ(people.size(), 2u);
    // Ana watched first, so Bruno is the second participant.
    EXPECT_EQ(people[1].email, "bruno.lima@zel.app");

    EXPECT_TRUE(send_update(app, "m-ana", R"("update":"AQID")"));
    // The room passes on the update, and each program names its own local meeting: m-bruno here,
    // m-ana for the answer below. The snapshot flag isn't part of the event.
    EXPECT_TRUE(has_event(*bruno_program.events, "live:note", R"({"meetingId":"m-bruno","update":"AQID"})"));
    EXPECT_TRUE(send_update(bruno, "m-bruno", R"("update":"BAUG","snapshot":true)"));
    EXPECT_TRUE(has_event("live:note", R"({"meetingId":"m-ana","update":"BAUG"})"));

    // Presence has no command in this test and goes straight through send_to_room. The message
    // carries it as `state`, but the event delivers it under `update`.
    ASSERT_TRUE(meetings::send_to_room(bruno, "m-bruno", Json{{"type", "presence"}, {"state", "cHJlc2Vu"}}));
    EXPECT_TRUE(has_event("live:presence", R"({"meetingId":"m-ana","update":"cHJlc2Vu"})"));
    // Nobody hears its own update back.
    EXPECT_EQ(events->count("live:note"), 1u);
    EXPECT_EQ(bruno_program.events->count("live:note"), 1u);

    // What reached the room, keys in byte order.
    auto texts = std::vector<std::string>();
    for (const auto& f : s->frames()) texts.push_back(f.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), R"({"snapshot":false,"type":"note","update":"AQID"})"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), R"({"snapshot":true,"type":"note","update":"BAUG"})"), texts.end());
    // Ends Bruno's follow while his application, a local of this test, still exists.
    call(bruno, "unwatch_shared_note");
}

TEST_F(SharedNote, FollowingOpensANoteOnlySocketAndKeepsTheRoomsInterest) {
    add_meeting("m1");
    auto room = watch("m1");
    ASSERT_TRUE(room);
    auto s = socket(*room);
    auto upgrade = s->upgrades().at(0);
    // The query tells the room that this connection brings no audio, in agreement with sendsAudio
    // false in the join body.
    EXPECT_EQ(upgrade.query_value("audio"), "0");
    EXPECT_EQ(live->joins().at(0)["sendsAudio"], false);
    auto view = app.state<live::Rooms>().view(*room);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->note_interests, 1u);
    EXPECT_EQ(app.state<shared_note::FollowState>().meeting_id(), "m1");
    EXPECT_TRUE(logs->has({"acompanhando a nota da sala", "reuniao=m1"}));

    // Watching again: the same room, nothing new.
    EXPECT_EQ(watch("m1"), room);
    EXPECT_EQ(live->joins().size(), 1u);
    EXPECT_EQ(s->connections(), 1u);
    EXPECT_EQ(logs->count({"acompanhando a nota da sala"}), 1u);

    // A room address that already has a query gets "&audio=0".
    add_meeting("m2");
    // This room's address already ends in ?x=1. Adding a second question mark would break it, so
    // audio and token must be joined on with ampersands.
    auto queried = fake->open_room(fake::RoomScript{}, "tk-q", "x=1");
    fake->script("POST", "/api/v1/live/meetings",
                 {Reply::json(200, Json{{"liveMeetingId", "sala-q"}, {"audio", {{"url", queried->url()}, {"token", "tk-q"}}}}.dump())});
    EXPECT_EQ(watch("m2"), "sala-q");
    ASSERT_TRUE(queried->wait_for([&] { return queried->open_connections() == 1; }));
    EXPECT_NE(queried->upgrades().at(0).target.find("?x=1&audio=0&token=tk-q"), std::string::npos);
    EXPECT_TRUE(logs->has({"deixou de acompanhar a nota da sala"}));
    // Watching m2 replaced the follow of m1, so its connection has to close even though no unwatch
    // was called.
    EXPECT_TRUE(s->wait_for([&] { return s->open_connections() == 0; })); // m1's socket closed
}

TEST_F(SharedNote, ARecordingHereTakesPrecedence) {
    add_meeting("m1");
    add_meeting("m2");
    // Puts the claim in place directly, as a recording's join would, without opening a socket. The
    // watch must return this room and send no join.
    app.state<live::AudioRooms>().put("m1", "sala-da-gravacao");
    EXPECT_EQ(watch("m1"), "sala-da-gravacao");
    EXPECT_TRUE(logs->has({"a nota usa o socket da gravação — não abre o seu", "reuniao=m1", "sala=sala-da-gravacao"}));
    EXPECT_EQ(live->joins().size(), 0u);
    // Drops the claim, so that the next part starts without a recording.
    live::audio_left(app, "m1");

    // Another meeting recorded here: no note, and the current follow stays.
    auto room = watch("m2");
    ASSERT_TRUE(room);
    // Holds m3 as the meeting being recorded until the end of the test. With it in place a watch
    // of m1 is refused before the current follow is touched, which is why m2 is still followed.
    auto recording = meetings::open_rooms(app).open(meetings::Holder::Recording, "m3", std::nullopt);
    EXPECT_EQ(watch("m1"), std::nullopt);
    EXPECT_TRUE(logs->has({"a nota não entra: já há outra reunião ao vivo nesta máquina", "pedida=m1", "gravando=m3"}));
    EXPECT_EQ(app.state<shared_note::FollowState>().meeting_id(), "m2");
}

TEST_F(SharedNote, WatchingAnotherMeetingStopsTheFirstEvenWhenItsJoinFails) {
    add_meeting("a");
    add_meeting("b");
    ASSERT_TRUE(watch("a"));
    fake->script("POST", "/api/v1/live/meetings", {Reply::json(404, "{}")});
    // The follow of a is stopped before the join of b is tried, so a refused join leaves nothing
    // followed instead of falling back to a.
    EXPECT_EQ(watch("b"), std::nullopt);
    EXPECT_TRUE(logs->has({"deixou de acompanhar a nota da sala"}));
    EXPECT_TRUE(logs->has({"sala indisponível — a nota fica só nesta máquina"}));
    EXPECT_EQ(app.state<shared_note::FollowState>().meeting_id(), std::nullopt);

    // A socket that does not open leaves the note here.
    fake->script("POST", "/api/v1/live/meetings",
                 {Reply::json(200, R"({"liveMeetingId":"s","audio":{"url":"ws://127.0.0.1:1/x","token":"t"}})")});
    // The join itself succeeds here, but nothing is expected to listen at port 1, so the
    // connection fails. The command then answers null, as it does for a failed join.
    EXPECT_EQ(watch("b"), std::nullopt);
    EXPECT_TRUE(logs->has({"a nota não entrou na sala — fica só nesta máquina", "codigo=stt_connect"}));
}

TEST_F(SharedNote, TheListenerTurnsRoomMessagesIntoEventsAndStoredData) {
    add_meeting("m1");
    // This stored segment sets the base of 90'000 ms for the times of the segments that arrive
    // from the room.
    ASSERT_TRUE(store->append_segment("m1", domain::SpeakerSource::Them, 90'000, "antes", std::nullopt));
    auto room = watch("m1");
    ASSERT_TRUE(room);
    auto s = socket(*room);
    // The update is passed on as opaque text. It isn't decoded or checked, so text that isn't
    // base64 comes through unchanged.
    s->send(R"({"type":"note","update":"não é base64 ="})");
    EXPECT_TRUE(has_event("live:note", R"({"meetingId":"m1","update":"não é base64 ="})"));
    s->send(R"({"type":"presence","state":"cA=="})");
    EXPECT_TRUE(has_event("live:presence", R"({"meetingId":"m1","update":"cA=="})"));
    s->send(R"({"type":"note_compact"})");
    EXPECT_TRUE(has_event("live:noteCompact", R"("m1")"));
    s->send(R"({"type":"resumed"})");
    EXPECT_TRUE(has_event("transcription:resumed", R"("m1")"));

    // Segments continue after those stored, and advance with the clock.
    s->send(R"({"type":"segment","text":"primeiro","seq":7,"speaker":"A","speakerName":"Ana"})");
    // The first segment must be stored before the clock moves. Otherwise it could be stamped
    // 95'000 instead of 90'000.
    ASSERT_TRUE(eventually([&] { return store->list_segments("m1").value().size() == 2; }));
    clock->advance(5000ms);
    s->send(R"({"type":"segment","text":"segundo","seq":8})");
    // The segment is known by its seq: 7 was already stored, so this one adds neither a row nor an
    // event.
    s->send(R"({"type":"segment","text":"primeiro","seq":7})"); // again: stored once
    // The room's messages are handled in order: once the last one's event is out, all were.
    s->send(R"({"type":"resumed"})");
    ASSERT_TRUE(eventually([&] { return events->count("transcription:resumed") == 2; }));
    settle();
    // One segment from before the watch plus seq 7 and seq 8 make three.
    ASSERT_EQ(store->list_segments("m1").value().size(), 3u);
    auto segments = store->list_segments("m1").value();
    EXPECT_EQ(segments[1].at_ms, 90'000);
    EXPECT_EQ(segments[1].speaker_label, "A");
    // The base of 90'000 plus the 5000 ms the clock has moved since.
    EXPECT_EQ(segments[2].at_ms, 95'000);
    // The room's seq becomes `turn`, as text, and the name goes out as `speaker` beside the label.
    // The id is that of the stored row, so the segment is stored before its event is sent.
    EXPECT_TRUE(has_event("transcription:segment",
                          R"({"id":)" + std::to_string(segments[1].id) +
                              R"(,"speakerLabel":"A","speaker":"Ana","meetingId":"m1","turn":"7","source":"them","atMs":90000,"text":"primeiro","isFinal":true})"));
    EXPECT_EQ(events->count("transcription:segment"), 2u);

    // Voices and renames.
    s->send(R"({"type":"speaker","personId":"p-ana","label":"A","name":"Ana"})");
    EXPECT_TRUE(has_event("meeting:voices", R"("m1")"));
    auto matches = store->speaker_matches("m1").value();
    ASSERT_EQ(matches.size(), 1u);
    // Read before the notice is sent, as the change could otherwise be counted already and the
    // wait below would never end.
    auto changed_before = changed();
    s->send(R"({"type":"meeting","title":"  Novo título "})");
    // The title is trimmed before it is stored.
    ASSERT_TRUE(eventually([&] { return store->get_meeting("m1").value()->title == "Novo título"; }));
    EXPECT_TRUE(eventually([&] { return changed() > changed_before; }));
    EXPECT_EQ(fake->count("GET", "/api/v1/live/meetings/" + *room), 0u); // a title alone: no re-read

    // The notice's own classification is never written: the room is read again (a failed read
    // leaves the meeting as it was), and the classification comes from the room.
    fake->script("GET", "/api/v1/live/meetings/{room}",
                 {Reply::json(503, "{}"),
                  Reply::json(200, R"({"title":"Novo título","projectId":"proj-sala","meetingTypeId":"tipo-2"})")});
    s->send(R"({"type":"meeting","projectId":"proj-sala","groupId":null})");
    ASSERT_TRUE(eventually([&] { return fake->count("GET", "/api/v1/live/meetings/" + *room) == 1; }));
    // The notice named proj-sala, but the re-read got a 503, so the meeting still has no project.
    EXPECT_EQ(store->get_meeting("m1").value()->project_id, std::nullopt);
    // This notice carries no classification at all. The project and the type stored afterwards can
    // therefore come from the room's answer alone.
    s->send(R"({"type":"meeting","reclassified":true})");
    ASSERT_TRUE(eventually([&] { return store->get_meeting("m1").value()->meeting_type_id == "tipo-2"; }));
    EXPECT_EQ(store->get_meeting("m1").value()->project_id, "proj-sala");
}

TEST_F(SharedNote, AClosedRoomIsToldOnceAndAStopIsNot) {
    add_meeting("m1");
    auto room = watch("m1");
    ASSERT_TRUE(room);
    auto s = socket(*room);
    // Stopping from this side also ends the listener, so the log still says that the room closed,
    // but no noteRoomClosed event may follow.
    EXPECT_TRUE(call(app, "unwatch_shared_note").reply.ok);
    EXPECT_TRUE(eventually([&] { return logs->has({"a sala da nota fechou", "reuniao=m1"}); }));
    EXPECT_EQ(events->count("live:noteRoomClosed"), 0u);
    EXPECT_EQ(app.state<shared_note::FollowState>().meeting_id(), std::nullopt);
    EXPECT_TRUE(s->wait_for([&] { return s->open_connections() == 0; }));

    // Nothing followed: no line.
    auto lines = logs->count({"deixou de acompanhar"});
    EXPECT_TRUE(call(app, "unwatch_shared_note").reply.ok);
    EXPECT_EQ(logs->count({"deixou de acompanhar"}), lines);

    // The server closes the room.
    ASSERT_TRUE(watch("m1"));
    // The second watch leads to the same room, so `s` is still the right socket. It must be open
    // again before the server can close it.
    ASSERT_TRUE(s->wait_for([&] { return s->open_connections() == 1; }));
    s->close(4000, "fim");
    EXPECT_TRUE(has_event("live:noteRoomClosed", R"("m1")"));
    settle();
    // Settling first gives a second event the time to appear, so that a count of one is
    // conclusive.
    EXPECT_EQ(events->count("live:noteRoomClosed"), 1u);
    EXPECT_EQ(app.state<shared_note::FollowState>().meeting_id(), std::nullopt);
}

TEST_F(SharedNote, AnEndingListenerDropsOnlyItsOwnFollow) {
    // A quick unwatch and watch of the same meeting: the first listener ends after the second
    // follow is in place, and must leave it alone.
    auto& follow_state = app.state<shared_note::FollowState>();
    // Taken first, so that it differs from the id of the follow put in place below. The two
    // follows share the meeting id, which leaves this id as the means to tell them apart.
    auto old_id = follow_state.next_id();
    auto current = std::make_unique<shared_note::NoteFollow>();
    current->meeting_id = "m1";
    current->room = "sala-1";
    current->id = follow_state.next_id();
    auto current_id = current->id;
    (void)follow_state.replace(std::move(current));

    auto [old_tx, old_rx] = lib::channel<stt::SttEvent>(4);
    shared_note::listen_to_room(app, "m1", std::move(old_rx), old_id);
    // Dropping the sender closes the channel, and that ends the listener as a closed connection
    // would. No event was ever sent through it.
    old_tx.reset();
    ASSERT_TRUE(eventually([&] { return logs->has({"a sala da nota fechou"}); }));
    EXPECT_EQ(follow_state.meeting_id(), "m1");
    // The old listener logs its end but finds another id in the follow state, so it neither clears
    // the follow nor sends the event.
    EXPECT_EQ(events->count("live:noteRoomClosed"), 0u);

    auto [tx, rx] = lib::channel<stt::SttEvent>(4);
    // The same ending with the matching id must do both: send the event and clear the follow.
    shared_note::listen_to_room(app, "m1", std::move(rx), current_id);
    tx.reset();
    EXPECT_TRUE(has_event("live:noteRoomClosed", R"("m1")"));
    EXPECT_EQ(follow_state.meeting_id(), std::nullopt);
}

TEST_F(SharedNote, UpdatesNeedTheMeetingsSocket) {
    add_meeting("m1");
    // Nothing is followed yet. The command succeeds and answers false, so the caller learns that
    // the update did not go out without getting an error.
    EXPECT_FALSE(send_update(app, "m1", R"("update":"AQID")"));
    auto room = watch("m1");
    ASSERT_TRUE(room);
    auto s = socket(*room);
    EXPECT_TRUE(send_update(app, "m1", R"("update":"AQID","snapshot":null)"));
    ASSERT_TRUE(s->wait_for([&] { return !s->messages().empty(); }));
    // A null snapshot is treated like a missing one and goes out as false.
    EXPECT_EQ(s->frames().back().text, R"({"snapshot":false,"type":"note","update":"AQID"})");
    // m1's socket is open, but an update for another meeting must not go into its room.
    EXPECT_FALSE(send_update(app, "outra", R"("update":"AQID")"));
    EXPECT_TRUE(logs->has({"recusado: a sala aberta é de outra reunião", "reuniao=outra"}));
}

TEST_F(SharedNote, ScreenFlag) {
    auto screen = [&](const std::string& id, bool open) {
        auto out = call(app, "shared_note_screen", R"({"meetingId":")" + id + R"(","open":)" + (open ? "true" : "false") + "}");
        EXPECT_TRUE(out.reply.ok);
        EXPECT_TRUE(out.reply.value.is_null());
    };
    EXPECT_FALSE(shared_note::note_screen_open(app, "m"));
    screen("m", true);
    EXPECT_TRUE(shared_note::note_screen_open(app, "m"));
    // A single meeting is held as open, so opening n takes the place of m without m being closed.
    screen("n", true);
    EXPECT_FALSE(shared_note::note_screen_open(app, "m"));
    EXPECT_TRUE(shared_note::note_screen_open(app, "n"));
    screen("m", false); // not the open one: no change
    EXPECT_TRUE(shared_note::note_screen_open(app, "n"));
    screen("n", false);
    EXPECT_FALSE(shared_note::note_screen_open(app, "n"));
    // `open` is required: a call without it is rejected rather than read as false.
    EXPECT_FALSE(call(app, "shared_note_screen", R"({"meetingId":"m"})").reply.ok);
}

TEST_F(SharedNote, ServerCopy) {
    struct Load {
        Reply reply;
        std::string answer;
    };
    // `respondeu` tells a server that holds no note from one that gave no usable answer. An empty
    // object is an answer without a note; a 404, a repeated key and a dropped connection are none.
    // Unknown keys are ignored, and a one-element array is read by position.
    std::vector<Load> loads = {
        {Reply::json(404, "{}"), R"({"respondeu":false,"update":null})"},
        {Reply::json(200, "{}"), R"({"respondeu":true,"update":null})"},
        {Reply::json(200, R"({"update":"AQID","x":1})"), R"({"respondeu":true,"update":"AQID"})"},
        {Reply::json(200, R"(["AQID"])"), R"({"respondeu":true,"update":"AQID"})"},
        {Reply::json(200, R"({"update":"a","update":"b"})"), R"({"respondeu":false,"update":null})"},
        {Reply::dropped(), R"({"respondeu":false,"update":null})"},
    };
    for (auto& c : loads) {
        fake->script("GET", "/api/v1/meetings/shared-note", {c.reply});
        auto out = call(app, "load_shared_note", R"({"liveMeetingId":"sala 1"})");
        ASSERT_TRUE(out.reply.ok);
        EXPECT_EQ(json::write(out.reply.value), c.answer) << c.reply.body;
    }
    // The id contains a space, so this also shows that it is encoded in the query and comes back
    // whole.
    EXPECT_EQ(fake->requests().back().query_value("liveMeetingId"), "sala 1");
    EXPECT_TRUE(logs->has({"o servidor recusou a nota", "status=404"}));
    EXPECT_TRUE(logs->has({"não deu para perguntar a nota ao servidor"}));

    struct Save {
        Reply reply;
        std::string answer;
    };
    // A success gives back the merged copy if there is one, else the text that was sent. Null is
    // kept for a 500 or a lost connection.
    std::vector<Save> saves = {
        {Reply::json(200, R"({"update":"XYZ"})"), R"("XYZ")"},
        // Saved without a merged copy: the server holds what was sent, not a failure to resend.
        {Reply::json(200, "{}"), R"("AQID")"},
        {Reply::json(200, R"({"update":null})"), R"("AQID")"},
        {Reply::empty(204), R"("AQID")"},
        {Reply::json(500, "{}"), "null"},
        {Reply::dropped(), "null"},
    };
    for (auto& c : saves) {
        fake->script("POST", "/api/v1/meetings/shared-note", {c.reply});
        auto out = call(app, "save_shared_note", R"({"liveMeetingId":"sala-1","update":"AQID"})");
        ASSERT_TRUE(out.reply.ok);
        EXPECT_EQ(json::write(out.reply.value), c.answer) << c.reply.status << " " << c.reply.body;
    }
    EXPECT_EQ(fake->requests().back().body, R"({"liveMeetingId":"sala-1","update":"AQID"})");
    EXPECT_TRUE(logs->has({"a nota não foi guardada no servidor", "status=500"}));

    sign_out();
    // Counted after signing out, to show that without a session neither command reaches the
    // server. The save answers null and the load reports no answer.
    auto before = fake->requests().size();
    EXPECT_TRUE(call(app, "save_shared_note", R"({"liveMeetingId":"s","update":"AQID"})").reply.value.is_null());
    EXPECT_EQ(json::write(call(app, "load_shared_note", R"({"liveMeetingId":"s"})").reply.value),
              R"({"respondeu":false,"update":null})");
    EXPECT_EQ(fake->requests().size(), before);
}

TEST_F(SharedNote, TheModelKeepsTheServerCopy) {
    add_meeting("m1");
    auto room = watch("m1");
    ASSERT_TRUE(room);
    // No reply is scripted here, so the fake server's own model stores the update under the room
    // id. The load then has to return what this save put there.
    auto saved = call(app, "save_shared_note", R"({"liveMeetingId":")" + *room + R"(","update":"AQID"})");
    EXPECT_EQ(saved.reply.value, "AQID");
    auto loaded = call(app, "load_shared_note", R"({"liveMeetingId":")" + *room + R"("})");
    EXPECT_EQ(json::write(loaded.reply.value), R"({"respondeu":true,"update":"AQID"})");
}

} // namespace
} // namespace zel::test
