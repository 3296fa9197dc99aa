// Questions about one meeting: the request body, the streamed answer and its events, the thread
// in the store, and two questions in flight at once.
#include "ask/ask.hpp"

#include "enhance/support.hpp"
#include "storage/store.hpp"

#include <gmock/gmock.h>

#include <future>

namespace zel::test {
namespace {

using fake::Reply;
using testing::ElementsAre;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::string_view route = "/api/v1/meetings/ask";

// The tests share one stored meeting, "m1". ask() sends a question through the fake server and
// waits for the result, while body_for() builds the request body without sending it, so its
// contents can be checked apart from the streaming.
class Ask : public AiFixture {
protected:
    void SetUp() override {
        AiFixture::SetUp();
        // Both notes hold a board block with the id b1. The tags show which field loses them: the
        // mark tags go from notes, the u tags stay in the enhanced notes.
        auto m = meeting("m1", "Kickoff");
        m.notes = "minha <mark>nota</mark>\n```lousa\nb1\n```\n";
        m.shared_notes = "antes\n```lousa\nb1\n```\ndepois\n";
        m.enhanced_notes = "## <u>Melhorada</u>";
        ASSERT_TRUE(store->insert_meeting(m));
        add_segment("m1", 1000, "bom dia", domain::SpeakerSource::Me);
    }

    agents::AgentResult<domain::ChatMessage> ask(std::string question, copilot::Boards boards = {}) {
        return run(ask::run(app, "m1", std::move(question), std::move(boards)));
    }

    std::int64_t message(domain::Role role, std::string text) {
        return store->append_message("m1", role, text, clock->now_ms()).value();
    }

    // question_id marks where the history stops; the question's text is fixed. The body is written
    // out and parsed into ordered_json, which keeps the keys in the order of the text, so a test
    // can check that order. A failed build is recorded and gives a null Json, so the caller goes
    // on.
    Json body_for(std::int64_t question_id, copilot::Boards boards = {}, std::string id = "m1") {
        auto body = ask::request_body(app, id, "E agora?", boards, question_id);
        EXPECT_TRUE(body);
        return body ? Json::parse(json::write(*body)) : Json();
    }
};

TEST_F(Ask, TheBodyCarriesTheQuestionTheNotesAndTheTwelveMessagesBeforeIt) {
    // Odd numbers are the user's and even ones the assistant's. Of the twenty, the last twelve are
    // m9 to m20, since 20 - 12 + 1 = 9, so the history starts with a user message and ends with an
    // assistant one.
    for (int i = 1; i <= 20; ++i) message(i % 2 ? domain::Role::User : domain::Role::Assistant, "m" + std::to_string(i));
    const auto question = message(domain::Role::User, "E agora?");
    // Stored after the question, so it must stay out of the history, whose last entry is still
    // m20.
    message(domain::Role::Assistant, "depois da pergunta");
    auto body = body_for(question);
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    // ElementsAre compares in order, so the keys must also be written alphabetically.
    EXPECT_THAT(keys, ElementsAre("context", "enhanced", "feature", "history", "notes", "question", "sharedNotes", "transcript"));
    ASSERT_EQ(body["history"].size(), 12u);
    EXPECT_EQ(body["history"][0].dump(), R"({"content":"m9","role":"user"})");
    EXPECT_EQ(body["history"][11].dump(), R"({"content":"m20","role":"assistant"})");
    EXPECT_EQ(body["question"], "E agora?");
    EXPECT_EQ(body["feature"], "meeting");
    EXPECT_EQ(body["notes"], "minha nota\n");
    EXPECT_EQ(body["sharedNotes"], "antes\ndepois\n"); // no whiteboard text: the block goes
    EXPECT_EQ(body["enhanced"], "## <u>Melhorada</u>");
    EXPECT_EQ(body["transcript"], "Eu: bom dia");
    EXPECT_EQ(body["context"], "Reunião: Kickoff\n");

    // The whiteboard's text in its place; a first question has no history.
    ASSERT_TRUE(store->clear_messages("m1"));
    // The map gives the text for block b1, which takes the place of the block's three lines. The
    // thread was just cleared, so nothing precedes this question and the history is an empty
    // array, not a missing key.
    body = body_for(message(domain::Role::User, "E agora?"), {{"b1", "Lousa: fluxo"}});
    EXPECT_EQ(body["sharedNotes"], "antes\nLousa: fluxo\ndepois\n");
    EXPECT_EQ(body["history"], Json::array());

    // A meeting that does not exist: empty note texts, the rest as usual.
    body = body_for(1, {}, "nao-existe");
    EXPECT_EQ(body["notes"], "");
    EXPECT_EQ(body["sharedNotes"], "");
    EXPECT_EQ(body["enhanced"], "");
    EXPECT_EQ(body["context"], "");
}

TEST_F(Ask, TheContextEndsWithTheCopilotsLastEightyAlerts) {
    ASSERT_TRUE(store->match_speaker("m1", "p-ana", "Ana", std::string("A")));
    struct Case {
        std::optional<std::string> moment;
        std::string text;
        std::optional<std::string> answer;
        std::string line;
    };
    // A label with a name becomes that name (@A, Ana); one without becomes Participante and the
    // label. An answer of blanks counts as none, but one with text keeps its outer blanks. A
    // missing moment drops the brackets, while an empty one leaves them as [].
    const std::vector<Case> cases = {
        {"10:32", "@A ainda não confirmou", "ok", "- [10:32] (risk) Ana ainda não confirmou \u2014 resposta: ok"},
        {"10:40", "@B falou do prazo", "  \n", "- [10:40] (risk) Participante B falou do prazo"},
        {std::nullopt, "sem momento", std::nullopt, "- (risk) sem momento"},
        {"", "momento vazio", " sim ", "- [] (risk) momento vazio \u2014 resposta:  sim "},
    };
    copilot::Names names{{"A", "Ana"}};
    for (const auto& c : cases) {
        domain::Tip tip;
        tip.kind = "risk";
        tip.text = c.text;
        tip.moment = c.moment;
        tip.answer = c.answer;
        EXPECT_EQ(ask::alert_line(tip, names), c.line);
    }

    const auto question = message(domain::Role::User, "E agora?");
    EXPECT_EQ(body_for(question)["context"], "Reunião: Kickoff\n"); // no tips: as it is
    // The tips are stored after the question and still appear, so the question's id does not limit
    // them as it limits the history. Just the hundredth gets an answer, which puts the answer
    // suffix on the last line alone.
    for (int i = 1; i <= 100; ++i) {
        auto id = store->append_tip("m1", "risk", "alta", "dica " + std::to_string(i), std::nullopt, i).value();
        if (i == 100) ASSERT_TRUE(store->answer_tip(id, "feito"));
    }
    const auto context = body_for(question)["context"].get<std::string>();
    // The context already ends in one newline, and two more separate it from the title. The last
    // eighty of a hundred are 21 to 100, oldest first, with a newline between lines and none after
    // the last.
    std::string expected = "Reunião: Kickoff\n\n\nAlertas do copiloto nesta reunião (o painel do copiloto):\n";
    for (int i = 21; i <= 100; ++i) expected += "- (risk) dica " + std::to_string(i) + (i < 100 ? "\n" : " \u2014 resposta: feito");
    EXPECT_EQ(context, expected);

    // An empty context starts with the alerts' title.
    ASSERT_TRUE(store->insert_meeting(meeting("sem-titulo", " ")));
    // Ana was matched to label A in m1, not in this meeting, so @A becomes Participante A. The
    // title is blank and gives no meeting line, so no blank lines stand before the alerts' title.
    ASSERT_TRUE(store->append_tip("sem-titulo", "info", "baixa", "@A olá", std::string("1:00"), 1));
    auto body = ask::request_body(app, "sem-titulo", "?", {}, 1);
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["context"], "Alertas do copiloto nesta reunião (o painel do copiloto):\n- [1:00] (info) Participante A olá");
}

TEST_F(Ask, TheAnswerIsStreamedStoredAndAnnounced) {
    fake->once("POST", std::string(route),
               Reply::events({status("thinking"), delta("Olá"), delta(", tudo bem"), {{"type", "usage"}, {"costUsd", 0.01}}, done()}));
    auto answer = ask("Tudo bem?");
    ASSERT_TRUE(answer) << answer.error().code();
    EXPECT_EQ(answer->text, "Olá, tudo bem");
    EXPECT_EQ(answer->role, domain::Role::Assistant);
    auto thread = store->list_messages("m1").value();
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[0].text, "Tudo bem?");
    EXPECT_EQ(thread[0].role, domain::Role::User);
    EXPECT_EQ(thread[1], *answer);
    // The list is exact and in order: the usage event causes no ask: event, and ask:done carries
    // the stored answer's id. Its atMs equals now_ms() because the test clock has not moved.
    EXPECT_THAT(sent("ask:"),
                ElementsAre(R"(ask:phase {"meetingId":"m1","phase":"thinking"})",
                            R"(ask:delta {"meetingId":"m1","text":"Olá"})",
                            R"(ask:delta {"meetingId":"m1","text":", tudo bem"})",
                            R"(ask:done {"id":)" + std::to_string(answer->id) +
                                R"(,"meetingId":"m1","role":"assistant","text":"Olá, tudo bem","atMs":)" +
                                std::to_string(clock->now_ms()) + "}"));
    EXPECT_EQ(last_body(route)["meetingId"], "m1");

    // A final text replaces the pieces (which were still sent).
    events->clear();
    fake->once("POST", std::string(route), Reply::events({delta("Olá"), delta(", tudo bem"), done("Oi")}));
    answer = ask("De novo?");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "Oi");
    EXPECT_EQ(sent("ask:delta").size(), 2u);
    // The history of the second question: the first question and its answer.
    EXPECT_EQ(last_body(route)["history"].dump(),
              R"([{"content":"Tudo bem?","role":"user"},{"content":"Olá, tudo bem","role":"assistant"}])");
}

TEST_F(Ask, AFailedQuestionStaysInTheThreadWithoutAnAnswer) {
    // closing holds the ask:done and ask:failed events expected for the reply. An error reported
    // inside the stream gives one ask:failed; the other failures here reach the caller through the
    // command's error code alone.
    struct Case {
        Reply reply;
        std::string code;
        std::vector<std::string> closing;
    };
    std::vector<Case> cases;
    // What follows the error event is ignored: neither the later delta nor done() turns the
    // partial text into an answer.
    cases.push_back({Reply::events({delta("parcial"), error("sem_permissao"), delta(" mais"), done()}), "sem_permissao",
                     {R"(ask:failed {"meetingId":"m1","code":"sem_permissao"})"}});
    cases.push_back({Reply::events({status("thinking"), delta(" \n "), done()}), "ai_empty_answer", {}});
    // Status 200 is not enough: this body with no event in it and the JSON body below both end as
    // ai_bad_stream.
    cases.push_back({Reply::text(200, "olá, isto não é um evento\n\n", "text/event-stream"), "ai_bad_stream", {}});
    cases.push_back({Reply::json(403, R"({"error":"sem_permissao"})"), "sem_permissao", {}});
    cases.push_back({Reply::json(200, "{}"), "ai_bad_stream", {}});
    LogLines lines;
    // The thread is not cleared between cases, so each failure must add exactly one message, the
    // question itself.
    std::size_t questions = 0;
    for (auto& c : cases) {
        events->clear();
        fake->once("POST", std::string(route), std::move(c.reply));
        auto [ok, value] = invoke("ask_meeting", R"({"meetingId":"m1","question":"Pode?","lousas":null})");
        ASSERT_FALSE(ok) << c.code;
        EXPECT_EQ(value, c.code);
        std::vector<std::string> closing;
        for (const auto& e : sent("ask:"))
            if (e.rfind("ask:done", 0) == 0 || e.rfind("ask:failed", 0) == 0) closing.push_back(e);
        EXPECT_EQ(closing, c.closing) << c.code;
        auto thread = store->list_messages("m1").value();
        EXPECT_EQ(thread.size(), ++questions);
        EXPECT_EQ(thread.back().role, domain::Role::User);
    }
    EXPECT_EQ(lines.count("pergunta sobre a reunião falhou"), cases.size());
    EXPECT_TRUE(lines.has({"o agente reportou erro ao responder", "code=sem_permissao"}));
    EXPECT_TRUE(lines.has({"o agente terminou sem responder nada", "reconhecidos=0", "blocos=1"}));

    // A broken connection: the pieces before it, then "ai_interrupted".
    events->clear();
    auto body = std::make_shared<fake::LiveBody>();
    fake->once("POST", std::string(route), Reply::live_body(body));
    // The piece and the break are queued before asking, since ask() returns after the reply has
    // ended.
    body->send(sse(delta("meio")));
    body->drop();
    auto answer = ask("E aí?");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code(), "ai_interrupted");
    EXPECT_THAT(sent("ask:"), ElementsAre(R"(ask:delta {"meetingId":"m1","text":"meio"})"));
}

TEST_F(Ask, TwoQuestionsInFlightKeepEachOtherOutOfTheirHistories) {
    message(domain::Role::User, "antiga");
    message(domain::Role::Assistant, "resposta antiga");
    auto first = std::make_shared<fake::LiveBody>();
    auto second = std::make_shared<fake::LiveBody>();
    // Replies are handed out in order, so the first request gets the first body and the next gets
    // the second.
    fake->script("POST", std::string(route), {Reply::live_body(first), Reply::live_body(second)});
    auto a = start(ask::run(app, "m1", "Primeira?", {}));
    // Waiting here fixes the order: the first question is stored and its request under way before
    // the second begins.
    ASSERT_TRUE(eventually([&] { return first->started(); }));
    auto b = start(ask::run(app, "m1", "Segunda?", {}));
    ASSERT_TRUE(eventually([&] { return second->started(); }));
    const std::string old = R"([{"content":"antiga","role":"user"},{"content":"resposta antiga","role":"assistant"}])";
    auto requests = fake->requests();
    std::vector<Json> bodies;
    for (const auto& r : requests)
        if (r.path == route) bodies.push_back(Json::parse(r.body));
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["question"], "Primeira?");
    EXPECT_EQ(bodies[0]["history"].dump(), old);
    EXPECT_EQ(bodies[1]["question"], "Segunda?");
    // "Primeira?" is already in the thread but has no answer yet, so it is left out; the answered
    // pair stays.
    EXPECT_EQ(bodies[1]["history"].dump(), old);
    for (auto& body : {first, second}) {
        body->send(sse(delta("ok")));
        body->end();
    }
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    // Answered, the first question is part of the conversation again.
    fake->once("POST", std::string(route), Reply::events({delta("ok")}));
    ASSERT_TRUE(ask("Terceira?"));
    // Three answered pairs make six messages: "antiga", "Primeira?" and "Segunda?", each with its
    // reply. "Terceira?" itself travels as the question, not in the history.
    EXPECT_EQ(last_body(route)["history"].size(), 6u);
}

TEST_F(Ask, TheThreadCommands) {
    EXPECT_EQ(json::write(invoke("list_messages", R"({"meetingId":"m1"})").second), "[]");
    // The command answers with the number of messages it removed: 0 for an empty thread, 2 for the
    // pair below.
    EXPECT_EQ(json::write(invoke("clear_messages", R"({"meetingId":"m1"})").second), "0");
    message(domain::Role::User, "a");
    message(domain::Role::Assistant, "b");
    auto listed = invoke("list_messages", R"({"meetingId":"m1"})").second;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1]["role"], "assistant");
    EXPECT_EQ(listed[1]["meetingId"], "m1");
    EXPECT_EQ(json::write(invoke("clear_messages", R"({"meetingId":"m1"})").second), "2");
    EXPECT_EQ(json::write(invoke("list_messages", R"({"meetingId":"m1"})").second), "[]");
}

} // namespace
} // namespace zel::test
