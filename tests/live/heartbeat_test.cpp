#include "support.hpp"

namespace zel::test {
namespace {

using fake::Reply;
using live::Papel;
using Json = nlohmann::ordered_json;

class Heartbeat : public LiveFixture {
protected:
    // A meeting joined in the recording mode, its room handle.
    live::Entrada joined(const std::string& id = "m1", std::optional<std::int64_t> heartbeat_ms = std::nullopt) {
        add_meeting(id);
        live->set_heartbeat_ms(heartbeat_ms);
        auto e = join(id);
        EXPECT_TRUE(e);
        return e.value_or(live::Entrada{});
    }
    std::string route(const live::Entrada& e) const { return "/api/v1/live/meetings/" + e.sala; }
    std::size_t posts(const live::Entrada& e) const { return fake->count("POST", route(e)); }
    // Everything the application does by itself has happened, and `n` beats reached the room.
    bool posts_reach(const live::Entrada& e, std::size_t n) {
        settle();
        return posts(e) >= n;
    }
    // The body of the last request to the room.
    std::string last_body(const live::Entrada& e) const {
        std::string out;
        for (const auto& r : fake->requests())
            if (r.method == "POST" && r.path == route(e)) out = r.body;
        return out;
    }
    // One interval passes (once the loop waits), and its beat arrives.
    void beat(const live::Entrada& e) {
        auto before = posts(e);
        advance(e.intervalo);
        ASSERT_TRUE(posts_reach(e, before + 1)) << "no beat came";
    }
    std::size_t joins() const { return fake->count("POST", "/api/v1/live/meetings"); }
    // No beat a millisecond before `interval`, one at `interval`.
    void first_beat_after(const live::Entrada& e, std::chrono::milliseconds interval) {
        advance(interval - 1ms);
        EXPECT_EQ(posts(e), 0u);
        advance(1ms);
        ASSERT_EQ(posts(e), 1u);
    }
};

TEST_F(Heartbeat, BeatsAtTheRoomsIntervalWithTheMachinesState) {
    auto e = joined("m1", 1500);
    nota::tela_abriu(app, "m1");
    auto guard = live::bater_ponto(app, e, Papel::Gravacao, "m1");
    first_beat_after(e, 1500ms);
    EXPECT_EQ(last_body(e), R"({"canCaptureSystem":true,"left":false,"sendsAudio":true,"noteOpen":true,"copilot":false})");
    beat(e);
    EXPECT_EQ(posts(e), 2u);
}

TEST_F(Heartbeat, WithoutAnIntervalFromTheRoomEveryFiveSeconds) {
    auto e = joined();
    auto guard = live::bater_ponto(app, e, Papel::Nota, "m1");
    first_beat_after(e, 5000ms);
    EXPECT_NE(last_body(e).find(R"("sendsAudio":false,"noteOpen":false,"copilot":false)"), std::string::npos);
}

TEST_F(Heartbeat, TheRoomIsLeftThreeSecondsAfterTheLastInterest) {
    auto e = joined();
    auto guard = live::bater_ponto(app, e, Papel::Gravacao, "m1");
    settle();
    guard.soltar();
    advance(2999ms); // the loop's wait and the delayed leave both run on the clock
    EXPECT_EQ(posts(e), 0u);
    EXPECT_TRUE(app.state<live::Salas>().vista(e.sala));
    advance(1ms);
    ASSERT_EQ(posts(e), 1u);
    EXPECT_EQ(last_body(e), R"({"canCaptureSystem":false,"left":true})");
    EXPECT_FALSE(app.state<live::Salas>().vista(e.sala));
    EXPECT_TRUE(logs->has({"saiu da reunião compartilhada", e.sala}));
}

TEST_F(Heartbeat, AnInterestBackWithinThreeSecondsKeepsTheLoop) {
    auto e = joined();
    auto first = live::bater_ponto(app, e, Papel::Gravacao, "m1");
    settle();
    first.soltar();
    advance(2000ms);
    auto again = live::bater_ponto(app, e, Papel::Nota, "m1"); // wakes the running loop
    ASSERT_TRUE(posts_reach(e, 1));
    EXPECT_NE(last_body(e).find(R"("left":false,"sendsAudio":false)"), std::string::npos);
    EXPECT_TRUE(logs->has({"mais um interessado nesta sala", "papel=Nota"}));
    advance(1000ms); // past the first release's leave
    EXPECT_EQ(posts(e), 1u);
    auto vista = app.state<live::Salas>().vista(e.sala);
    ASSERT_TRUE(vista);
    EXPECT_TRUE(vista->laco_vivo);
    EXPECT_EQ(vista->interesses_nota, 1u);

    // Alternating releases and registrations: only the last release's leave can act.
    again.soltar();
    auto third = live::bater_ponto(app, e, Papel::Nota, "m1");
    third.soltar();
    ASSERT_TRUE(posts_reach(e, 2)); // the wake of the third registration
    advance(3000ms);
    ASSERT_EQ(last_body(e), R"({"canCaptureSystem":false,"left":true})");
    EXPECT_FALSE(app.state<live::Salas>().vista(e.sala));
}

TEST_F(Heartbeat, TheLeaveDelayRunsFromTheReleaseEvenWhenNoWorkerIsFree) {
    auto e = joined();
    auto guard = live::bater_ponto(app, e, Papel::Nota, "m1");
    settle();
    // Every worker of the runtime held until the clock has moved: a wait that only begins once a
    // worker takes it up would begin after the three seconds passed, and never end.
    std::promise<void> gate;
    auto open = gate.get_future().share();
    const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < 2 * workers; ++i) boost::asio::post(app.runtime().executor(), [open] { open.wait(); });
    guard.soltar();
    clock->advance(3000ms);
    gate.set_value();
    ASSERT_TRUE(posts_reach(e, 1));
    EXPECT_EQ(last_body(e), R"({"canCaptureSystem":false,"left":true})");
    EXPECT_FALSE(app.state<live::Salas>().vista(e.sala));
}

TEST_F(Heartbeat, RecordingAndNoteShareOneLoopAndTheRoomHearsAudioStop) {
    auto e = joined();
    auto recording = live::bater_ponto(app, e, Papel::Gravacao, "m1");
    settle();
    auto note = live::bater_ponto(app, e, Papel::Nota, "m1");
    ASSERT_TRUE(posts_reach(e, 1)); // at once, without waiting for the interval
    EXPECT_NE(last_body(e).find(R"("sendsAudio":true)"), std::string::npos);
    recording.soltar();
    ASSERT_TRUE(posts_reach(e, 2));
    EXPECT_NE(last_body(e).find(R"("sendsAudio":false)"), std::string::npos);
    auto vista = app.state<live::Salas>().vista(e.sala);
    ASSERT_TRUE(vista);
    EXPECT_EQ(vista->interesses_gravacao, 0u);
    EXPECT_EQ(vista->interesses_nota, 1u);
}

TEST_F(Heartbeat, SourceIsToldOnlyWhenTheElectedAddressChanges) {
    auto e = joined();
    fake->script("POST", "/api/v1/live/meetings/{room}",
                 {Reply::json(200, R"({"elected":true,"electedEmail":"x@zel.app"})"),
                  Reply::json(200, R"({"elected":false,"electedEmail":"x@zel.app"})"), Reply::json(200, "{}"),
                  Reply::json(200, R"({"elected":false,"electedEmail":null})"),
                  Reply::json(200, R"({"electedEmail":"y@zel.app","extra":1})")});
    auto guard = live::bater_ponto(app, e, Papel::Gravacao, "m1");
    for (int i = 0; i < 5; ++i) beat(e);
    settle();
    auto r = e.sala;
    EXPECT_EQ(payloads("live:source"),
              (std::vector<std::string>{R"({"liveMeetingId":")" + r + R"(","email":"x@zel.app","me":true})",
                                        R"({"liveMeetingId":")" + r + R"(","email":null,"me":false})",
                                        R"({"liveMeetingId":")" + r + R"(","email":"y@zel.app","me":false})"}));
}

TEST_F(Heartbeat, ARecordingRejoinsThreeTimesThenStopsAtTheFourthRefusal) {
    auto e = joined();
    auto stops = std::make_shared<std::atomic<int>>(0);
    auto recording = meetings::open_rooms(app).open(meetings::Holder::Recording, "m1", std::nullopt,
                                                    [stops] { ++*stops; });
    // 403, a server failure (ignored), 403, an accepted beat (the count starts again), then four 403.
    fake->script("POST", "/api/v1/live/meetings/{room}",
                 {Reply::json(403, "{}"), Reply::json(503, "{}"), Reply::json(403, "{}"), Reply::json(200, "{}"),
                  Reply::json(403, "{}"), Reply::json(403, "{}"), Reply::json(403, "{}"), Reply::json(403, "{}")});
    auto guard = live::bater_ponto(app, e, Papel::Gravacao, "m1");
    auto joins_before = joins();
    for (int i = 0; i < 7; ++i) beat(e);
    EXPECT_EQ(joins(), joins_before + 5);
    EXPECT_EQ(stops->load(), 0);
    beat(e); // the fourth refusal in a row
    ASSERT_TRUE(posts_reach(e, 9)); // and the leave beat
    EXPECT_EQ(last_body(e), R"({"canCaptureSystem":false,"left":true})");
    EXPECT_EQ(joins(), joins_before + 5);
    EXPECT_EQ(logs->count({"a sala tinha recusado o ponto — a gravação voltou para ela"}), 5u);
    EXPECT_EQ(logs->count({"a sala segue recusando — a gravação para", e.sala}), 1u);
    EXPECT_EQ(stops->load(), 1);
    EXPECT_EQ(payloads("transcription:failed"), std::vector<std::string>{R"({"source":"them","reason":"sala_perdida"})"});
    // The recording still holds its interest: the record stays, without a loop.
    auto vista = app.state<live::Salas>().vista(e.sala);
    ASSERT_TRUE(vista);
    EXPECT_FALSE(vista->laco_vivo);
}

TEST_F(Heartbeat, ARejoinIntoAnotherRoomStopsTheRecording) {
    auto e = joined();
    auto stops = std::make_shared<std::atomic<int>>(0);
    auto recording = meetings::open_rooms(app).open(meetings::Holder::Recording, "m1", std::nullopt,
                                                    [stops] { ++*stops; });
    fake->script("POST", "/api/v1/live/meetings/{room}", {Reply::json(401, "{}")});
    fake->script("POST", "/api/v1/live/meetings",
                 {Reply::json(200, R"({"liveMeetingId":"outra","audio":{"url":"ws://x","token":"t"}})")});
    auto guard = live::bater_ponto(app, e, Papel::Gravacao, "m1");
    beat(e);
    ASSERT_TRUE(posts_reach(e, 2));
    EXPECT_EQ(stops->load(), 1);
    EXPECT_TRUE(logs->has({"a reunião ganhou outra sala — a gravação para", "de=" + e.sala, "para=outra"}));
}

TEST_F(Heartbeat, ARefusedNoteLeavesAtOnceAndItsRecordGoesAfterTheGuard) {
    auto e = joined();
    fake->script("POST", "/api/v1/live/meetings/{room}", {Reply::json(403, R"({"error":"nao_participa"})")});
    auto guard = live::bater_ponto(app, e, Papel::Nota, "m1");
    auto joins_before = joins();
    beat(e);
    ASSERT_TRUE(posts_reach(e, 2));
    EXPECT_EQ(last_body(e), R"({"canCaptureSystem":false,"left":true})");
    EXPECT_TRUE(logs->has({"a sala recusou o bate-ponto — parando de acompanhá-la", "status=403", e.sala}));
    EXPECT_EQ(joins(), joins_before);
    auto v = app.state<live::Salas>().vista(e.sala);
    ASSERT_TRUE(v && !v->laco_vivo);
    guard.soltar();
    advance(3000ms);
    EXPECT_FALSE(app.state<live::Salas>().vista(e.sala));
    EXPECT_EQ(posts(e), 2u);
}

TEST_F(Heartbeat, StoppingWithoutARoomOnlyTouchesTheMeetingRecorded) {
    auto stops = std::make_shared<std::atomic<int>>(0);
    live::parar_sem_sala(app, "m1"); // nothing recorded
    auto recording = meetings::open_rooms(app).open(meetings::Holder::Recording, "m1", std::nullopt,
                                                    [stops] { ++*stops; });
    live::parar_sem_sala(app, "m2");
    EXPECT_EQ(stops->load(), 0);
    EXPECT_EQ(events->count("transcription:failed"), 0u);
    live::parar_sem_sala(app, "m1");
    EXPECT_EQ(stops->load(), 1);
}

class Invitations : public Heartbeat {};

TEST_F(Invitations, OnlyTheOrganisationsExactDomainIsCalledIn) {
    auth::set_allowed_domain("velmora.com");
    auto e = joined();
    const std::string path = "/api/v1/live/meetings/" + e.sala + "/participants";
    run(live::chamar(app, "m1",
                     {{"ana@velmora.com", "Ana"}, {"x@evilvelmora.com", "Intrusa"}, {"b@velmora.com.br", "B"},
                      {"C@VELMORA.COM", std::nullopt}, {"velmora.com", "Sem arroba"}}));
    ASSERT_EQ(fake->count("POST", path), 1u);
    auto room = live->room(e.sala);
    ASSERT_TRUE(room);
    ASSERT_EQ(room->invited.size(), 2u);
    EXPECT_EQ(room->invited[0].dump(), R"({"email":"ana@velmora.com","name":"Ana"})");
    EXPECT_EQ(room->invited[1].dump(), R"({"email":"C@VELMORA.COM","name":null})");
    EXPECT_TRUE(logs->has({"chamou gente para a sala", "quantos=2"}));

    // Nobody of the domain, or no room: no request, no line.
    run(live::chamar(app, "m1", {{"x@evilvelmora.com", "Intrusa"}}));
    add_meeting("sem-sala");
    run(live::chamar(app, "sem-sala", {{"ana@velmora.com", "Ana"}}));
    EXPECT_EQ(fake->count("POST", path), 1u);

    fake->script("POST", "/api/v1/live/meetings/{room}/participants", {Reply::dropped(), Reply::json(500, "{}")});
    run(live::chamar(app, "m1", {{"ana@velmora.com", "Ana"}}));
    run(live::chamar(app, "m1", {{"ana@velmora.com", "Ana"}}));
    EXPECT_TRUE(logs->has({"o chamado não chegou à sala", e.sala}));
    EXPECT_TRUE(logs->has({"a sala recusou o chamado", "status=500"}));
    sign_out();
    run(live::chamar(app, "m1", {{"ana@velmora.com", "Ana"}}));
    EXPECT_TRUE(logs->has({"sem sessão para chamar alguém para a sala", e.sala}));
}

} // namespace
} // namespace zel::test
