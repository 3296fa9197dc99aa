// The copilot: when a round starts, what a round sends, how its reply becomes tips, one round at
// a time, the server's cap, the commands, and a round that outlives its recording.
#include "agents/agents.hpp"
#include "copilot/copilot.hpp"

#include "enhance/support.hpp"
#include "fake_backend/ai_routes.hpp"
#include "live/seams.hpp"
#include "storage/store.hpp"
#include "support/run.hpp"
#include "workspace/support.hpp"

#include <gmock/gmock.h>

namespace zel::test {
namespace {

using fake::Reply;
using testing::ElementsAre;
using Json = nlohmann::ordered_json;

constexpr std::string_view route = "/api/v1/meetings/copilot";

// Fixture over two stored meetings, so a test can move from one recording to another or send turns
// for the wrong one. It drives the copilot through its free functions and checks the outcome in
// the requests the fake backend got, the events sent and the shared state.
class Copilot : public AiFixture {
protected:
    void SetUp() override {
        AiFixture::SetUp();
        ASSERT_TRUE(store->insert_meeting(meeting("m1", "Kickoff")));
        ASSERT_TRUE(store->insert_meeting(meeting("m2", "Outra")));
        // The fixture keeps its own shared pointer to the state the application works on, so
        // helpers can look at the current binding directly. Reads of it go through the state's
        // mutex, because a round runs alongside the test.
        state = app.manage(std::make_shared<copilot::Copilot>());
    }

    // Both calls are needed: start ties the copilot to a meeting, and set switches it on. Turns
    // heard between the two are lost. Calling this again for the same meeting also begins afresh,
    // which the cap test relies on.
    void bind_on(const std::string& meeting_id = "m1") {
        copilot::start(app, meeting_id);
        copilot::set(app, true);
    }
    // The default moment of 1000 ms shows up as "[00:01]" in the text a round sends, which the
    // tests of waiting turns compare against.
    void hear(const std::string& text, const std::string& label = "A", std::int64_t at_ms = 1000,
              const std::string& meeting_id = "m1") {
        copilot::hear(app, meeting_id, label, at_ms, text);
    }

    // Requests to other routes are skipped, so the size of the result is the number of rounds that
    // reached the server, and the index is their order.
    std::vector<Json> bodies() const {
        std::vector<Json> out;
        for (const auto& r : fake->requests())
            if (r.path == route) out.push_back(Json::parse(r.body));
        return out;
    }
    // Looks at the current binding, not at the network. With nothing bound the answer is false,
    // and a request left over from an earlier recording doesn't count once a new meeting is bound.
    bool running() {
        std::lock_guard lock(state->mutex);
        return state->bound && state->bound->running;
    }
    // Waits until the round in flight has ended.
    void round_ends() {
        // This passes at once if no round is marked as running, so call it after a turn that is
        // expected to start one. settle() follows because tips and log lines are checked right
        // after this returns.
        ASSERT_TRUE(eventually([&] { return !running(); }));
        settle();
    }
    // Copies the list while holding the lock, so the caller can compare it without racing a round
    // that is adding tips.
    std::vector<std::string> given() {
        std::lock_guard lock(state->mutex);
        return state->bound ? state->bound->given : std::vector<std::string>{};
    }
    // Texts in the order they were sent, whatever meeting they belong to. A test that loops over
    // cases has to clear the events first, or tips from earlier cases are counted again.
    std::vector<std::string> tips_sent() const {
        std::vector<std::string> out;
        for (const auto& s : events->sent())
            if (s.event == "copilot:tip") out.push_back(Json::parse(s.payload)["text"]);
        return out;
    }

    std::shared_ptr<copilot::Copilot> state;
};

TEST_F(Copilot, TheTriggerStartsARoundOnAQuestionAPromiseOrTenWords) {
    struct Case {
        std::vector<std::string> turns;
        std::size_t rounds; // rounds started after the last turn
    };
    // A question mark at the end starts a round even with spaces around the text. Otherwise it
    // takes a known phrase in the newest turn or ten waiting words: "Vamos ver isso" has 3, and
    // the 7 of the next turn make 10, while the nine-word case stays one short. Phrases match in
    // either case, but accents count: "NA SEQUÊNCIA" starts a round and "Na sequencia" doesn't.
    const std::vector<Case> cases = {
        {{"Tudo certo?"}, 1},
        {{"  Tudo certo?  "}, 1},
        {{"Vamos ver isso"}, 0},
        {{"Vamos ver isso", "eu acho que sim, faz sentido agora"}, 1},
        {{"um dois tres quatro cinco seis sete oito nove"}, 0},
        {{"Depois EU mando o link"}, 1},
        {{"NA SEQUÊNCIA falamos"}, 1},
        {{"Na sequencia"}, 0},
        {{"ok", "te retorno"}, 1},
    };
    for (const auto& c : cases) {
        // Created inside the loop so that the count covers this case alone.
        LogLines lines;
        bind_on();
        for (const auto& turn : c.turns) hear(turn);
        // "copiloto: rodada" is also the beginning of the line logged when a round is complete, so
        // the second fragment is what picks out the starts.
        EXPECT_EQ(lines.count({"copiloto: rodada", "palavras="}), c.rounds) << c.turns.back();
        // Unbinding between cases keeps the words left waiting, such as the nine of the fifth
        // case, from adding to the next one's count.
        copilot::stop(app);
        settle();
    }
}

TEST_F(Copilot, TurnsOfAnotherMeetingOrWhileOffAreDropped) {
    LogLines lines;
    copilot::start(app, "m1");
    // Nine words are one short of the trigger. If this turn or the one for the other meeting were
    // kept, the later "ok" would bring the total to at least ten and a round would start.
    hear("um dois tres quatro cinco seis sete oito nove"); // off: lost
    copilot::set(app, true);
    hear("um dois tres quatro cinco seis sete oito nove", "A", 0, "m2"); // another meeting
    hear("ok");
    EXPECT_EQ(lines.count({"copiloto: rodada", "palavras="}), 0u);
    // Switching off empties what waits; without a binding nothing changes.
    hear("dois tres");
    // "ok" and "dois tres" leave three words waiting. Had they survived the switch, the eight
    // words that follow would make eleven and start a round.
    copilot::set(app, false);
    copilot::set(app, true);
    hear("um dois tres quatro cinco seis sete oito");
    EXPECT_EQ(lines.count({"copiloto: rodada", "palavras="}), 0u);
    copilot::stop(app);
    // After stop there is no meeting to switch on, so even a question, which needs no word count,
    // starts nothing and the state still reads "on":false.
    copilot::set(app, true);
    hear("Tudo certo?");
    EXPECT_EQ(lines.count({"copiloto: rodada", "palavras="}), 0u);
    EXPECT_EQ(json::write(json::to_value(copilot::state(app))), R"({"meetingId":null,"on":false,"capped":false})");
    // The live heartbeat reports the copilot for the meeting it is on for, only.
    EXPECT_FALSE(live::copilot_running(app, "m1"));
    // The answer depends on both the meeting and the switch: the bound meeting is reported while
    // the copilot is on, another meeting isn't, and switching off ends it although the binding
    // stays.
    bind_on("m1");
    EXPECT_TRUE(live::copilot_running(app, "m1"));
    EXPECT_FALSE(live::copilot_running(app, "m2"));
    copilot::set(app, false);
    EXPECT_FALSE(live::copilot_running(app, "m1"));
}

TEST_F(Copilot, TheLineOfATurn) {
    const copilot::VoiceNames names{{"A", "Ana"}};
    struct Case {
        copilot::Turn turn;
        std::string line;
    };
    // Time is cut down to whole seconds: 187,000 ms and 187,999 ms both give 03:07. Minutes aren't
    // carried into hours, so 6,000,000 ms reads 100:00, and a negative time reads 00:00. A label
    // of one to three capital letters is written as a mark, with the name when it is known; other
    // labels become "Participante". The text goes in untrimmed.
    const std::vector<Case> cases = {
        {{"A", "tudo certo", 187'000}, "[03:07] @A (Ana): tudo certo"},
        {{"B", "oi", 187'999}, "[03:07] @B: oi"},
        {{"ABC", "oi", 0}, "[00:00] @ABC: oi"},
        {{"ABCD", "oi", 0}, "[00:00] Participante: oi"},
        {{"Voz 1", "oi", 187'000}, "[03:07] Participante: oi"},
        {{"a", "oi", 0}, "[00:00] Participante: oi"},
        {{"", "oi", 0}, "[00:00] Participante: oi"},
        {{"A", " x ", -5}, "[00:00] @A (Ana):  x "},
        {{"A", "x", 6'000'000}, "[100:00] @A (Ana): x"},
    };
    for (const auto& c : cases) EXPECT_EQ(copilot::turn_line(c.turn, names), c.line);
}

TEST_F(Copilot, TheSpeakersSectionAndTheCutOfGivenTips) {
    const copilot::VoiceNames names{{"A", "Ana"}, {"B", "Bia"}};
    // The section joins the named voices with the marks heard in the recent turns and sorts them
    // by mark, not by who spoke first. @A is listed although it has no turn here, and "Voz" is
    // left out because it isn't a mark.
    const std::deque<copilot::Turn> recent{{"D", "x", 0}, {"B", "y", 0}, {"Voz", "z", 0}, {"AA", "w", 0}};
    EXPECT_EQ(copilot::who_speaks(recent, names),
              "QUEM FALA NESTA REUNIÃO\n- @A: Ana\n- @AA: ainda sem nome\n- @B: Bia\n- @D: ainda sem nome\n\n"
              "Nas dicas, cite quem falou SEMPRE pela marca da voz — @A, @B —, exatamente assim, e nunca pelo nome: "
              "a tela troca a marca pelo nome certo, inclusive quando a voz é identificada depois do alerta.");
    // With no usable mark and no names there is no section at all, rather than an empty heading.
    EXPECT_EQ(copilot::who_speaks({{"", "x", 0}, {"Voz 1", "y", 0}}, {}), std::nullopt);

    std::string exact;
    // Each "é" takes two bytes in UTF-8, so this text is 280 characters but 560 bytes. It passes
    // unchanged, which shows that the limit counts characters; one more character is replaced by
    // the ellipsis.
    for (int i = 0; i < 280; ++i) exact += "é";
    EXPECT_EQ(copilot::clip(exact), exact);
    EXPECT_EQ(copilot::clip(exact + "x"), exact + "…");
}

TEST_F(Copilot, ARoundSendsTheTurnsTheContextAndWhatWasGivenThenDeliversTheTips) {
    // Gives voice A its name in this meeting. Voice B stays unnamed, so both forms of a turn line
    // appear in the request.
    ASSERT_TRUE(store->match_speaker("m1", "p1", "Ana", std::string("A")));
    domain::MeetingType parent;
    parent.id = "t0";
    parent.name = "Pai";
    // The parent's text is there to show that a type with its own text uses that one: watchFor
    // below holds the child's words, trimmed, and nothing of the parent's.
    parent.copilot_prompt = "do pai";
    domain::MeetingType own;
    own.id = "t1";
    own.parent_id = "t0";
    own.name = "Vendas";
    own.copilot_prompt = "  objeções de preço \n";
    ASSERT_TRUE(store->replace_meeting_types({parent, own}));
    ASSERT_TRUE(store->set_meeting_type("m1", std::string("t1")));

    // The JSON has to be found between prose and a code fence. The tips cover the lenient cases: a
    // text that is a number or blank drops the tip, a kind that isn't a string falls back to the
    // default, and the surrounding spaces of text and "at" are removed.
    const std::string reply =
        "Aqui estão:\n```json\n"
        R"({"events":[{"at":"12:05","tips":[{"text":"do evento"},{"text":"com at","at":"  "}]}],)"
        R"("tips":[{"text":"  primeira  ","kind":"risk","urgency":"high","at":" 01:02 "},{"text":7},{"text":"  "},)"
        R"({"text":"segunda","kind":3}]})"
        "\n```\nfim";
    fake->once("POST", std::string(route),
               Reply::events({delta(reply.substr(0, 20)), delta(reply.substr(20)), done()}));
    bind_on();
    // A blank answer isn't remembered. The next one is kept with its spaces, as the memory field
    // of the request shows.
    copilot::remember(app, "   ");
    copilot::remember(app, "  a resposta ");
    // Four words and no question: this turn waits and travels with the question that follows, so
    // one request carries both.
    hear("Bom dia a todos", "B", 5000);
    hear("Tudo certo?", "A", 187'000);
    round_ends();

    auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    auto& body = sent[0];
    EXPECT_EQ(body["turns"], "[00:05] @B: Bom dia a todos\n[03:07] @A (Ana): Tudo certo?");
    // In the first round the recent turns and the new ones are the same; they part from the second
    // round on.
    EXPECT_EQ(body["recent"], body["turns"]);
    EXPECT_EQ(body["watchFor"], "objeções de preço");
    // Sent as an empty array, not left out, when no tip has been given yet.
    EXPECT_EQ(body["given"], Json::array());
    EXPECT_EQ(body["memory"], Json::array({"  a resposta "}));
    EXPECT_EQ(body["feature"], "meeting");
    EXPECT_EQ(body["meetingId"], "m1");
    // The speakers section stands between blank lines in the context, and lists @B although only
    // @A has a name.
    const std::string context = body["context"];
    EXPECT_NE(context.find("\n\nQUEM FALA NESTA REUNIÃO\n- @A: Ana\n- @B: ainda sem nome\n\n"), std::string::npos)
        << context;

    // The tips first, then the events' tips, with the defaults and the moments.
    EXPECT_THAT(tips_sent(), ElementsAre("primeira", "segunda", "do evento", "com at"));
    auto stored = store->list_tips("m1").value();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].kind, "risk");
    // The stored severity comes from the reply's "urgency" field; a tip without it gets "medium",
    // and one without a usable kind gets "suggestion".
    EXPECT_EQ(stored[0].severity, "high");
    EXPECT_EQ(stored[0].moment, "01:02");
    EXPECT_EQ(stored[1].kind, "suggestion");
    EXPECT_EQ(stored[1].severity, "medium");
    EXPECT_EQ(stored[1].moment, std::nullopt);
    // A tip inside an event takes the event's moment when it has no "at" of its own. The next one
    // has a blank "at", which counts as its own and gives no moment instead of falling back to
    // 12:05.
    EXPECT_EQ(stored[2].moment, "12:05");
    EXPECT_EQ(stored[3].moment, std::nullopt);
    // The storing time is the application clock's, unlike the moment, which is text from the
    // reply.
    EXPECT_EQ(stored[0].at_ms, clock->now_ms());
    EXPECT_THAT(given(), ElementsAre("primeira", "segunda", "do evento", "com at"));

    // The next round carries what was given; the window holds only the new turns.
    fake->once("POST", std::string(route), Reply::events({done(R"({"tips":[]})")}));
    hear("E o preço?", "C", 200'000);
    round_ends();
    sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    // 200,000 ms is 200 s, hence 03:20. The two turns of the first round aren't sent as new again,
    // but they still open the recent text below.
    EXPECT_EQ(sent[1]["turns"], "[03:20] @C: E o preço?");
    EXPECT_EQ(sent[1]["given"], Json::array({"primeira", "segunda", "do evento", "com at"}));
    // Comparing the position with zero checks that the recent text begins with this turn, not
    // merely that it contains it.
    EXPECT_EQ(std::string(sent[1]["recent"]).find("[00:05] @B: Bom dia a todos\n"), 0u);
}

TEST_F(Copilot, TheStreamDeliversOnDoneOrAtItsEnd) {
    struct Case {
        std::vector<Json> events;
        std::vector<std::string> tips;
    };
    // Text in the final event replaces what the deltas built up; an empty one leaves the joined
    // deltas in use. A stream that closes without a final event still delivers, an error event in
    // the middle doesn't discard what comes after it, and a reply without JSON gives no tips yet
    // counts as a completed round.
    const std::vector<Case> cases = {
        {{delta(R"({"tips":[{"text":"pelos)"), delta(R"( deltas"}]})"), done("")}, {"pelos deltas"}},
        {{delta(R"({"tips":[{"text":"descartado"}]})"), done(R"({"tips":[{"text":"final"}]})")}, {"final"}},
        {{delta(R"({"tips":[{"text":"sem done"}]})")}, {"sem done"}},
        {{error("lento"), delta(R"({"tips":[{"text":"depois do erro"}]})")}, {"depois do erro"}},
        {{delta("só prosa, sem JSON")}, {}},
    };
    for (const auto& c : cases) {
        LogLines lines;
        // The fixture's event list lives through the whole loop, so earlier tips must go before
        // this case is compared.
        events->clear();
        fake->once("POST", std::string(route), Reply::events(c.events));
        bind_on();
        hear("Tudo certo?");
        round_ends();
        EXPECT_EQ(tips_sent(), c.tips);
        EXPECT_EQ(lines.count("copiloto: rodada concluída"), 1u);
        EXPECT_EQ(lines.count("o copiloto falhou nesta rodada"), 0u);
    }
}

TEST_F(Copilot, OneRoundAtATimeTurnsWaitForTheNext) {
    // A reply the test holds open: the round stays in flight until the test sends the final event
    // and ends the body.
    auto slow = std::make_shared<fake::LiveBody>();
    fake->script("POST", std::string(route),
                 {Reply::live_body(slow), Reply::events({done(R"({"tips":[]})")})});
    bind_on();
    hear("Primeira?");
    // The next turns must arrive while the request is open, otherwise they wouldn't show that
    // turns wait.
    ASSERT_TRUE(eventually([&] { return slow->started(); }));
    // Each of these questions would start a round if the copilot were free.
    hear("Segunda?");
    hear("Terceira?");
    settle();
    EXPECT_EQ(bodies().size(), 1u);
    slow->send(sse(done(R"({"tips":[{"text":"lenta"}]})")));
    slow->end();
    round_ends();
    EXPECT_EQ(bodies().size(), 1u); // no turn came after the round: nothing more starts
    hear("ok"); // the waiting turns count, the phrase test looks at the new turn only
    settle();
    EXPECT_EQ(bodies().size(), 1u);
    // This question sends the four waiting turns together and in order. The three before it add up
    // to only three words, which is why "ok" alone started nothing.
    hear("E então?");
    round_ends();
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["turns"], "[00:01] @A: Segunda?\n[00:01] @A: Terceira?\n[00:01] @A: ok\n[00:01] @A: E então?");
    EXPECT_EQ(sent[1]["given"], Json::array({"lenta"}));
}

TEST_F(Copilot, AStalledRoundEndsAndTheNextTurnStartsAnother) {
    // The reply's head arrives, then nothing: the idle limit ends the request, the round lets go
    // of the state and the copilot goes on listening.
    app.manage(std::make_shared<agents::Limits>(agents::Limits{.idle = std::chrono::milliseconds(300)}));
    LogLines lines;
    // Nothing is sent on this body and it isn't ended, so the idle limit is what brings the round
    // to a close.
    auto stalled = std::make_shared<fake::LiveBody>();
    fake->script("POST", std::string(route), {Reply::live_body(stalled), Reply::events({done(R"({"tips":[{"text":"de novo"}]})")})});
    bind_on();
    hear("Alguém aí?");
    ASSERT_TRUE(eventually([&] { return stalled->started(); }));
    round_ends();
    EXPECT_EQ(lines.count("o copiloto falhou nesta rodada"), 1u);
    // The second request goes out only if the failed round cleared its running mark; a mark left
    // set would make this turn wait.
    hear("E agora?");
    round_ends();
    EXPECT_EQ(bodies().size(), 2u);
    EXPECT_EQ(tips_sent(), std::vector<std::string>{"de novo"});
}

TEST_F(Copilot, TheServersCapTurnsTheCopilotOffUntilTheNextRecording) {
    LogLines lines;
    // The cap is a 402 with this error code. It has its own log line and isn't counted as an
    // ordinary failed round.
    fake->once("POST", std::string(route), Reply::json(402, R"({"error":"copilot_teto"})"));
    bind_on();
    hear("Tudo certo?");
    round_ends();
    EXPECT_EQ(lines.count("o servidor desligou o copiloto: teto de gasto desta reunião"), 1u);
    EXPECT_EQ(lines.count("o copiloto falhou nesta rodada"), 0u);
    // Being on and being capped are separate: the command succeeds and "on" is true, but "capped"
    // stays true and the next question sends no request.
    EXPECT_EQ(json::write(invoke("set_copilot", R"({"on":true})").second), R"({"meetingId":"m1","on":true,"capped":true})");
    hear("Tudo certo de novo?");
    settle();
    EXPECT_EQ(bodies().size(), 1u);
    // Another failure is only logged.
    fake->once("POST", std::string(route), Reply::json(500, R"({"error":"boom"})"));
    // Starting again lifts the cap even for the same meeting. The 500 that follows is logged and
    // leaves "capped" false, so it doesn't stop later rounds.
    bind_on();
    hear("E agora?");
    round_ends();
    EXPECT_EQ(lines.count("o copiloto falhou nesta rodada"), 1u);
    EXPECT_EQ(json::write(invoke("copilot_state").second), R"({"meetingId":"m1","on":true,"capped":false})");
}

TEST_F(Copilot, ARoundThatOutlivesItsRecordingLeavesTheNextOneAlone) {
    auto slow = std::make_shared<fake::LiveBody>();
    fake->script("POST", std::string(route),
                 {Reply::live_body(slow), Reply::events({done(R"({"tips":[{"text":"nova"}]})")})});
    bind_on("m1");
    hear("Tudo certo?");
    ASSERT_TRUE(eventually([&] { return slow->started(); }));
    // Stopping doesn't cancel the request in flight. The old round still finishes later and
    // delivers its tip, which is the overlap this test needs.
    copilot::stop(app);
    bind_on("m2");
    // The new recording's first round starts at once, although the old one is in flight.
    hear("Alguma dúvida?", "A", 1000, "m2");
    // Two requests while the first body is still open show that the one-round rule applies to a
    // recording, not to the whole application.
    ASSERT_TRUE(eventually([&] { return bodies().size() == 2; }));
    round_ends();
    ASSERT_TRUE(eventually([&] { return given().size() == 1; }));
    // The old round ends with a tip and the cap: stored for its own meeting, sent, and nothing else.
    LogLines lines;
    slow->send(sse(done(R"({"tips":[{"text":"velha"}]})")));
    slow->end();
    ASSERT_TRUE(eventually([&] { return tips_sent().size() == 2; }));
    settle();
    // The late tip is sent and stored under m1, but it doesn't enter the new recording's list, so
    // it isn't passed to the server as already given in m2.
    EXPECT_THAT(given(), ElementsAre("nova"));
    EXPECT_EQ(store->list_tips("m1").value().at(0).text, "velha");
    EXPECT_EQ(store->list_tips("m2").value().at(0).text, "nova");
    // … and a round of the new recording can still start.
    fake->once("POST", std::string(route), Reply::json(402, R"({"error":"copilot_teto"})"));
    hear("De novo?", "A", 2000, "m2");
    round_ends();
    // One request from m1 and two from m2: the old round's end didn't leave the new binding marked
    // as running.
    EXPECT_EQ(bodies().size(), 3u);
}

TEST_F(Copilot, TheFakeBackendAnswersAQuestionWithATipCitingTheVoiceMark) {
    using namespace std::chrono_literals;
    // Uses the fake backend's own copilot answer in place of a scripted one, with no delay, so its
    // tip passes through the same parsing and storing.
    fake::install_ai_routes(*fake, 0ms);
    bind_on();
    hear("Bom dia", "B", 1000);
    hear("Alguém viu o orçamento?", "A", 187'000);
    round_ends();
    ASSERT_TRUE(eventually([&] { return tips_sent().size() == 1; }));
    auto stored = store->list_tips("m1").value();
    ASSERT_EQ(stored.size(), 1u);
    // The mark and the moment belong to the question, not to the earlier greeting by @B: 187,000
    // ms is 03:07.
    EXPECT_EQ(stored[0].text, "@A fez uma pergunta que ainda não teve resposta");
    EXPECT_EQ(stored[0].kind, "unanswered");
    EXPECT_EQ(stored[0].moment, "03:07");
}

TEST_F(Copilot, ATipThatCannotBeStoredIsStillSentWithIdZero) {
    LogLines lines;
    bind_on();
    // The return value is the number of tips delivered. Text without JSON gives zero and logs a
    // sample.
    EXPECT_EQ(copilot::deliver_tips(app, "m1", "nada aqui"), 0u);
    EXPECT_TRUE(lines.has({"a resposta do copiloto não era o JSON esperado", "amostra=", "nada aqui"}));
    // A blank reply also gives zero but logs nothing, so the count stays at one.
    EXPECT_EQ(copilot::deliver_tips(app, "m1", "  "), 0u);
    EXPECT_EQ(lines.count("a resposta do copiloto não era o JSON esperado"), 1u);
    EXPECT_EQ(copilot::deliver_tips(app, "m1", "} {"), 0u); // no "}" after the "{"
    EXPECT_EQ(lines.count("a resposta do copiloto não era o JSON esperado"), 2u);
    // With the table gone every insert fails. Both tips are still sent, counted in the result and
    // added to the given list, so they aren't offered again in this recording.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TABLE meeting_tips"); }));
    EXPECT_EQ(copilot::deliver_tips(app, "m1", R"({"tips":[{"text":"um"},{"text":"dois"}]})"), 2u);
    EXPECT_EQ(lines.count("dica do copiloto não foi gravada"), 2u);
    ASSERT_EQ(events->count("copilot:tip"), 2u);
    for (const auto& s : events->sent())
        if (s.event == "copilot:tip") EXPECT_EQ(Json::parse(s.payload)["id"], 0);
    EXPECT_THAT(given(), ElementsAre("um", "dois"));
}

TEST_F(Copilot, TheCommandsAndTheMemoryOfAnswers) {
    bind_on();
    auto id = store->append_tip("m1", "struggle", "medium", "Como?", std::nullopt, 1).value();
    // An answer for an id with no stored tip is refused as "not_found".
    EXPECT_EQ(code_of("answer_tip", R"({"id":999,"answer":"não guardada"})"), "not_found");
    // One more answer than the memory holds. After r31 there are thirty entries, r2 to r31, so it
    // is the oldest that goes.
    for (int i = 1; i <= 31; ++i)
        EXPECT_TRUE(invoke("answer_tip", Json{{"id", id}, {"answer", "r" + std::to_string(i)}}.dump()).first);
    // The lock is held to the end of the test, also while list_tips runs below. This works as long
    // as that command doesn't wait for the same mutex.
    std::lock_guard lock(state->mutex);
    ASSERT_EQ(state->bound->memory.size(), 30u);
    EXPECT_EQ(state->bound->memory.front(), "r2");
    EXPECT_EQ(state->bound->memory.back(), "r31");
    auto listed = invoke("list_tips", R"({"meetingId":"m1"})").second;
    ASSERT_EQ(listed.size(), 1u);
    // The 31 answers went to one tip, so the store keeps the last, while the copilot's memory
    // holds each as a separate entry.
    EXPECT_EQ(listed[0]["answer"], "r31");
}

} // namespace
} // namespace zel::test
