// Plug-in AI sessions through their commands against the fake backend: the agent list, the
// events of a streamed turn and how its final event is chosen, the request's failures, and the
// stops (one channel, an owner's, everything) with the connection they close.
#include "agents/agents.hpp"
#include "fake_backend/plugin_routes.hpp"
#include "plugins/ai.hpp"
#include "shell/window_events.hpp"
#include "support/reply_shapes.hpp"
#include "support/run.hpp"
#include "workspace/support.hpp"

#include <nlohmann/json.hpp>

#include <random>
#include <tuple>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The pattern the fake backend matches, with {id} standing for any plug-in. Counting requests
// needs the real path instead, such as /api/v1/plugins/agenda/ia.
const char* const ia_route = "/api/v1/plugins/{id}/ia";

// Drives the sessions through the same commands the page uses and reads the results back from the
// recorded window events. The usual order in a test is to set the backend's answer, open a
// channel, then wait for its events: the answer has to be in place first because opening starts
// the request.
class AiSessions : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        // Taken after the base set-up, so tasks already running by then are part of the count.
        // tasks_ended waits for a return to this number and not to zero.
        baseline_tasks = app.runtime().tasks();
    }

    // Opens a channel through the command; the channel id.
    std::string open(const std::string& owner, const Json& request = Json{{"agente", "vendas"}, {"mensagem", "Oi"}},
                     const std::string& plugin = "agenda") {
        // The arguments travel as JSON text, as they would from the page. A refused opening fails
        // the check and gives an empty channel id, so tests that expect a refusal call the command
        // directly.
        auto [ok, value] = invoke("plugin_ia_abrir", Json{{"id", plugin}, {"dono", owner}, {"pedido", request}}.dump());
        EXPECT_TRUE(ok) << value;
        return ok ? value.get<std::string>() : std::string();
    }
    // The command answers null with success even when the owner is wrong or the channel unknown,
    // so a passing call does not show that something was stopped. Tests look at the events or the
    // open count for that.
    void stop(const std::string& owner, const std::string& channel) {
        auto [ok, value] = invoke("plugin_ia_parar", Json{{"dono", owner}, {"canal", channel}}.dump());
        EXPECT_TRUE(ok && value.is_null()) << value;
    }

    // One notice taken apart: `dono`, `evento` and `dados`. The data still holds `canal`.
    struct Seen {
        std::string owner;
        std::string event;
        Json data;
    };
    // The channel's events, in the order sent.
    std::vector<Seen> of(const std::string& channel) const {
        // Goes through the whole record at each call and picks by channel id, so events of
        // channels running side by side do not mix. The result is a copy and does not grow with
        // later events.
        std::vector<Seen> out;
        for (const auto& sent : events->sent()) {
            if (sent.event != "plugin-ia") continue;
            auto notice = Json::parse(sent.payload);
            if (notice["dados"]["canal"] == channel) out.push_back({notice["dono"], notice["evento"], notice["dados"]});
        }
        return out;
    }
    // A turn ends in one of two ways, with an answer or with an error; pieces and drafts are not
    // final.
    static bool is_final(const Seen& s) { return s.event == "ia.fim" || s.event == "ia.erro"; }
    std::size_t finals(const std::string& channel) const {
        std::size_t n = 0;
        for (const auto& s : of(channel)) n += is_final(s) ? 1 : 0;
        return n;
    }
    // Waits for the channel's final event and its task's end; answers the event.
    Seen final_of(const std::string& channel) {
        // Waits for the first final event, then settles before counting, so that a second one sent
        // late would be caught by the check for exactly one. The last event is returned instead of
        // the first final one: anything sent after the end then shows up as a wrong event. With no
        // events a default Seen is returned, since back() on an empty vector is undefined.
        EXPECT_TRUE(eventually([&] { return finals(channel) > 0; })) << "no final event";
        settle();
        auto seen = of(channel);
        EXPECT_EQ(finals(channel), 1u);
        return seen.empty() ? Seen{} : seen.back();
    }
    // Waits until every channel's task has ended.
    void tasks_ended() {
        // Having seen a final event is not enough for tests that must prove silence afterwards:
        // while a task still runs it could send more.
        EXPECT_TRUE(eventually([&] { return app.runtime().tasks() == baseline_tasks; }));
    }
    // The answer of the next turn.
    void answer(std::vector<Json> agent_events) { fake->once("POST", ia_route, fake::Reply::events(agent_events)); }
    // The body is shared between the test and the fake, so the test can go on writing to it, end
    // it or drop it while the turn is being read.
    std::shared_ptr<fake::LiveBody> live() {
        auto body = std::make_shared<fake::LiveBody>();
        fake->once("POST", ia_route, fake::Reply::live_body(body));
        return body;
    }
    // Opens a channel whose turn is answered by a body the test writes. Channels opened one after
    // the other send their requests from tasks of their own, which may reach the backend in any
    // order: the next body is set only once this channel's request has taken its own.
    struct LiveChannel {
        std::shared_ptr<fake::LiveBody> body;
        std::string channel;
    };
    // The channel id is known as soon as the command returns, but the body is of use only when the
    // request has arrived, so both are handed back after that wait.
    LiveChannel open_live(const std::string& owner) {
        auto body = live();
        auto channel = open(owner);
        EXPECT_TRUE(eventually([&] { return body->started(); })) << "the request never reached the backend";
        return {body, channel};
    }
    // Gives the bytes of one event, ready for a live body. The whole-answer helper takes JSON
    // events instead, built with ev.
    static std::string delta(const std::string& text) { return fake::sse({{"type", "delta"}, {"text", text}}); }
    // Tests wait on this count before they stop, drop or end a stream, so that the turn is known
    // to be under way and its first piece already sent.
    std::size_t texts(const std::string& channel) const {
        std::size_t n = 0;
        for (const auto& s : of(channel)) n += s.event == "ia.texto" ? 1 : 0;
        return n;
    }

    std::size_t baseline_tasks = 0;
};

// Puts the type first and lays the other fields over it. Without fields it gives a bare event,
// which the cases use for an error with no code and a draft with nothing in it.
Json ev(std::string_view type, Json fields = Json::object()) {
    Json e = {{"type", type}};
    for (auto it = fields.begin(); it != fields.end(); ++it) e[it.key()] = it.value();
    return e;
}

// ---- the agent list ----

TEST_F(AiSessions, AgentListIsTheBackendsAgentsAsTheyCome) {
    // Records each request that gets through. The refused categories and ids below must leave it
    // at two entries, which proves that they were turned down before anything was sent.
    std::vector<std::string> targets;
    fake->route("GET", "/api/v1/plugins/{id}/ia/agents", [&](const fake::Request& r) {
        targets.push_back(r.target);
        return fake::Reply::json(200, R"({"agentes":[{"id":"vendas"}],"extra":[1,2]})");
    });
    // The longest category accepted is 120 characters; the same text with one more letter is
    // refused further down.
    const std::string longest(120, 'a');
    auto [ok, value] = invoke("plugin_agentes", Json{{"id", "agenda"}, {"categoria", "vendas-2"}}.dump());
    ASSERT_TRUE(ok) << value;
    EXPECT_EQ(value, Json::parse(R"({"agentes":[{"id":"vendas"}],"extra":[1,2]})"));
    EXPECT_TRUE(invoke("plugin_agentes", Json{{"id", "x.y_z"}, {"categoria", longest}}.dump()).first);
    EXPECT_EQ(targets, (std::vector<std::string>{"/api/v1/plugins/agenda/ia/agents?category=vendas-2",
                                                 "/api/v1/plugins/x.y_z/ia/agents?category=" + longest}));

    // Empty, a hyphen first, upper case, an underscore, a space and a letter outside ASCII. The
    // plug-in's id follows other rules: "x.y_z" is accepted above, while ".." is not.
    for (const char* category : {"", "-vendas", "Vendas", "a_b", "a b", "ç"})
        EXPECT_EQ(code_of("plugin_agentes", Json{{"id", "agenda"}, {"categoria", category}}.dump()), "parametro_invalido")
            << category;
    EXPECT_EQ(code_of("plugin_agentes", Json{{"id", "agenda"}, {"categoria", longest + "a"}}.dump()), "parametro_invalido");
    EXPECT_EQ(code_of("plugin_agentes", Json{{"id", ".."}, {"categoria", "vendas"}}.dump()), "parametro_invalido");
    EXPECT_EQ(targets.size(), 2u);

    // Whatever its shape, the reply is answered as it came (null for a body that is no JSON).
    for (auto& shape : reply_shapes(R"({"agentes":{"id":"a"},"pagina":2})")) {
        // A one-time reply goes before the standing route set at the top of the test, so each
        // shape is served exactly to the request that follows it.
        fake->once("GET", "/api/v1/plugins/{id}/ia/agents", std::move(shape.reply));
        auto [done, reply] = invoke("plugin_agentes", Json{{"id", "agenda"}, {"categoria", "vendas"}}.dump());
        EXPECT_TRUE(done) << shape.what;
        EXPECT_EQ(reply.dump(), shape.sent.value_or("null")) << shape.what;
    }
    // The backend's own error name becomes the code. A reply without one gets a code made from its
    // status: 502 gives http_502.
    for (const auto& [status, body, code] : {std::tuple{403, R"({"error":"sem_ia"})", "sem_ia"}, std::tuple{502, "", "http_502"}}) {
        fake->once("GET", "/api/v1/plugins/{id}/ia/agents", fake::Reply::json(status, body));
        EXPECT_EQ(code_of("plugin_agentes", Json{{"id", "agenda"}, {"categoria", "vendas"}}.dump()), code);
    }
}

// ---- opening ----

TEST_F(AiSessions, OpeningSendsTheBodyToThePluginsRouteAndAnswersAFreshChannel) {
    // The server object has to outlive both turns, as it answers them and keeps the calls that are
    // read at the end.
    fake::PluginServer server(*fake, 0ms);
    const Json request = Json::parse(R"({"agente":"vendas","mensagem":"Qual o status?","blocos":[["r","t"]]})");
    auto first = open("frame-1", request);
    auto second = open("frame-1", request);
    // The length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(first.size(), 36u);
    EXPECT_NE(first, second);
    EXPECT_EQ(final_of(first).event, "ia.fim");
    EXPECT_EQ(final_of(second).event, "ia.fim");
    // Read only after both turns have ended. The two requests are identical because they may
    // arrive in either order, so calls[0] has the same body whichever came first.
    auto calls = server.ia_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].plugin, "agenda");
    EXPECT_EQ(calls[0].body, R"({"agente":"vendas","mensagem":"Qual o status?","blocos":[{"rotulo":"r","texto":"t"}],)"
                             R"("contexto":[],"historico":[],"ferramentas":[]})");
    // The command itself carries no credentials, so this checks that the session's token is added
    // on the way to the backend.
    for (const auto& r : fake->requests())
        if (r.path == "/api/v1/plugins/agenda/ia") EXPECT_FALSE(r.bearer().empty());
}

TEST_F(AiSessions, RefusedOpeningsStartNothing) {
    // An upper-case letter in the id and a blank message on a first turn give the same code,
    // though one concerns the plug-in and the other the request's limits.
    EXPECT_EQ(code_of("plugin_ia_abrir", R"({"id":"Agenda","dono":"f","pedido":["vendas","Oi"]})"), "parametro_invalido");
    EXPECT_EQ(code_of("plugin_ia_abrir", R"({"id":"agenda","dono":"f","pedido":["vendas","  "]})"), "parametro_invalido");
    // A request that does not read is the shell's argument error, naming the record.
    auto [ok, error] = invoke("plugin_ia_abrir", R"({"id":"agenda","dono":"f","pedido":{"agente":"v","blocos":[{"rotulo":"r"}]}})");
    EXPECT_FALSE(ok);
    EXPECT_NE(error.get<std::string>().find("PluginAiBlock: missing field `texto`"), std::string::npos) << error;
    // A refusal must leave no trace in any of the three places: no open channel, no request at the
    // backend and no event to the page.
    EXPECT_EQ(plugins::ai::open_count(app), 0u);
    EXPECT_EQ(fake->count("POST", "/api/v1/plugins/agenda/ia"), 0u);
    EXPECT_EQ(events->count("plugin-ia"), 0u);
}

// ---- the turn's events ----

TEST_F(AiSessions, PiecesThenOneFinalEventChosenByTheStream) {
    // The second call has a numeric id and no arguments; both come out as empty strings in the
    // expected `chamadas`.
    const Json calls = Json::parse(R"([{"id":"c1","name":"busca","arguments":"{}"},{"id":3,"name":"agenda"}])");
    struct Case {
        const char* what;
        std::vector<Json> stream;
        const char* event;
        Json data; // without `canal`
    };
    // The rules the cases pin down: an error decides over everything else, even with a `done`
    // after it, and the last error gives the code. Next come tool calls, with the last such event
    // counting. Otherwise the last `done` gives the text unless it is blank, and then the joined
    // deltas do: "a", done "um", done "" ends as "a". Costs add up, 0.25 + 0.5 = 0.75, and are
    // reported with errors too. Unknown kinds alone are a bad stream, while a mere status is an
    // empty answer.
    const std::vector<Case> cases = {
        {"two deltas and a blank done",
         {ev("status", {{"phase", "thinking"}}), ev("delta", {{"text", "Olá, "}}), ev("delta", {{"text", "tudo bem?"}}),
          ev("done", {{"text", " \n"}})},
         "ia.fim", {{"texto", "Olá, tudo bem?"}, {"custo", 0.0}}},
        {"a non-blank done wins",
         {ev("delta", {{"text", "a"}}), ev("done", {{"text", " inteiro "}})}, "ia.fim", {{"texto", " inteiro "}, {"custo", 0.0}}},
        {"the last done wins",
         {ev("delta", {{"text", "a"}}), ev("done", {{"text", "um"}}), ev("done", {{"text", ""}})}, "ia.fim",
         {{"texto", "a"}, {"custo", 0.0}}},
        {"an error after deltas, the stream read to its end",
         {ev("delta", {{"text", "a"}}), ev("error", {{"code", "quota"}}), ev("usage", {{"costUsd", 0.5}}),
          ev("done", {{"text", "x"}})},
         "ia.erro", {{"codigo", "quota"}, {"custo", 0.5}}},
        {"the last error wins, without a code ai_failed",
         {ev("error", {{"code", "quota"}}), ev("error")}, "ia.erro", {{"codigo", "ai_failed"}, {"custo", 0.0}}},
        {"usage summed",
         {ev("usage", {{"costUsd", 0.25}}), ev("delta", {{"text", "a"}}), ev("usage", {{"costUsd", 0.5}})}, "ia.fim",
         {{"texto", "a"}, {"custo", 0.75}}},
        {"unknown kinds only", {ev("mystery"), ev("other", {{"text", "x"}})}, "ia.erro",
         {{"codigo", "ai_bad_stream"}, {"custo", 0.0}}},
        {"no bytes at all", {}, "ia.erro", {{"codigo", "ai_empty_answer"}, {"custo", 0.0}}},
        {"only a status", {ev("status", {{"phase", "thinking"}})}, "ia.erro", {{"codigo", "ai_empty_answer"}, {"custo", 0.0}}},
        {"tool calls without text after deltas",
         {ev("delta", {{"text", "Vou "}}), ev("delta", {{"text", "ver"}}),
          ev("client_tools", {{"calls", calls}, {"resolved", {{{"toolCallId", "c0"}, {"content", "feito"}}}}}),
          ev("usage", {{"costUsd", 0.125}})},
         "ia.fim",
         {{"texto", "Vou ver"},
          {"custo", 0.125},
          {"chamadas", Json::parse(R"([{"id":"c1","nome":"busca","argumentos":"{}"},{"id":"","nome":"agenda","argumentos":""}])")},
          {"resolvidas", Json::parse(R"([{"chamada":"c0","texto":"feito"}])")}}},
        {"tool calls with no text anywhere", {ev("client_tools", {{"calls", calls}})}, "ia.fim",
         {{"texto", ""},
          {"custo", 0.0},
          {"chamadas", Json::parse(R"([{"id":"c1","nome":"busca","argumentos":"{}"},{"id":"","nome":"agenda","argumentos":""}])")},
          {"resolvidas", Json::array()}}},
        {"the tool event's own text wins, the last event counts",
         {ev("delta", {{"text", "a"}}), ev("client_tools", {{"text", "velho"}}), ev("client_tools", {{"text", "novo"}})},
         "ia.fim", {{"texto", "novo"}, {"custo", 0.0}, {"chamadas", Json::array()}, {"resolvidas", Json::array()}}},
    };
    for (const auto& c : cases) {
        events->clear();
        // Set before opening, because the turn's request takes the next answer as soon as it
        // arrives.
        answer(c.stream);
        auto channel = open("frame-1");
        auto last = final_of(channel);
        // The channel id exists only once the command has answered, so it is added to the expected
        // data here.
        Json expected = c.data;
        expected["canal"] = channel;
        EXPECT_EQ(last.event, c.event) << c.what;
        EXPECT_EQ(last.owner, "frame-1") << c.what;
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(last.data[it.key()], it.value()) << c.what << ": " << it.key();
        // The loop above looks up just the expected keys. Comparing the sizes catches extra ones,
        // such as `chamadas` on a turn without tool calls.
        EXPECT_EQ(last.data.size(), expected.size()) << c.what << ": " << last.data;
        // Every delta went out as a piece before the final event, in order.
        std::string pieces;
        auto seen = of(channel);
        // Written as i + 1 < size so that an empty list does not wrap round below zero. Everything
        // before the final event must be a text piece, so status, usage and unknown events reach
        // the page as nothing.
        for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
            EXPECT_EQ(seen[i].event, "ia.texto") << c.what;
            pieces += seen[i].data["texto"].get<std::string>();
        }
        std::string deltas;
        for (const auto& e : c.stream)
            if (e["type"] == "delta") deltas += e["text"].get<std::string>();
        EXPECT_EQ(pieces, deltas) << c.what;
    }
}

TEST_F(AiSessions, ToolDraftsArePiecesWithTheirIndex) {
    // An index is used only when it is a whole number of zero or more: 2 stays, while -1, 1.5 and
    // a missing one become 0. The delta at the end gives the turn its text.
    answer({ev("tool_draft", {{"index", 2}, {"name", "busca"}, {"delta", "{\"q\":"}}), ev("tool_draft", {{"index", -1}}),
            ev("tool_draft", {{"index", 1.5}, {"name", "x"}}), ev("tool_draft"), ev("delta", {{"text", "ok"}})});
    auto channel = open("frame-1");
    EXPECT_EQ(final_of(channel).event, "ia.fim");
    std::vector<Json> drafts;
    for (const auto& s : of(channel))
        if (s.event == "ia.rascunho") drafts.push_back(s.data);
    // A draft without fields still goes out, with an empty name and piece, so four events in give
    // four drafts out.
    ASSERT_EQ(drafts.size(), 4u);
    EXPECT_EQ(drafts[0], (Json{{"canal", channel}, {"indice", 2}, {"nome", "busca"}, {"pedaco", "{\"q\":"}}));
    EXPECT_EQ(drafts[1], (Json{{"canal", channel}, {"indice", 0}, {"nome", ""}, {"pedaco", ""}}));
    EXPECT_EQ(drafts[2]["indice"], 0);
    EXPECT_EQ(drafts[3]["indice"], 0);
}

TEST_F(AiSessions, FailuresOfTheRequestAndOfTheStream) {
    struct Case {
        fake::Reply reply;
        const char* code;
    };
    // A named error from the backend is passed on whatever the status. Without a name a 404
    // becomes ai_outdated and the other statuses here ai_failed. The 200 holds a well-formed delta
    // but is sent as plain text and not as an event stream, so it is refused. A connection dropped
    // before any reply is ai_offline.
    std::vector<Case> cases;
    cases.push_back({fake::Reply::json(404, "{}"), "ai_outdated"});
    cases.push_back({fake::Reply::json(401, R"({"error":"unauthorized"})"), "unauthorized"});
    cases.push_back({fake::Reply::json(500, R"({"error":"sem_credito"})"), "sem_credito"});
    cases.push_back({fake::Reply::json(500, "{}"), "ai_failed"});
    cases.push_back({fake::Reply::json(429, R"({"error":"limite_de_uso"})"), "limite_de_uso"});
    cases.push_back({fake::Reply::empty(429), "ai_failed"});
    cases.push_back({fake::Reply::text(200, "data: {\"type\":\"delta\",\"text\":\"a\"}\n\n"), "ai_bad_stream"});
    cases.push_back({fake::Reply::dropped(), "ai_offline"});
    for (auto& c : cases) {
        events->clear();
        fake->once("POST", ia_route, std::move(c.reply));
        auto channel = open("frame-1");
        auto last = final_of(channel);
        EXPECT_EQ(last.data, (Json{{"canal", channel}, {"codigo", c.code}, {"custo", 0.0}})) << c.code;
        // One event in total: even the reply whose body holds a delta must not send a piece before
        // its error.
        EXPECT_EQ(of(channel).size(), 1u) << c.code;
    }
    // Without a session nothing is sent.
    sign_out();
    // Opening still succeeds and gives a channel; the lack of a session is reported as that
    // channel's final event, like the other failures.
    auto channel = open("frame-1");
    EXPECT_EQ(final_of(channel).data["codigo"], "unauthorized");
}

TEST_F(AiSessions, ACutStreamEndsWithTheCostSoFar) {
    auto body = live();
    auto channel = open("frame-1");
    // The usage goes before the delta in the same send. Events are handled in order, so once the
    // piece is seen the 0.5 has been counted, and the drop cannot come too early for it.
    body->send(fake::sse(ev("usage", {{"costUsd", 0.5}})) + delta("meio"));
    ASSERT_TRUE(eventually([&] { return texts(channel) == 1; }));
    body->drop();
    EXPECT_EQ(final_of(channel).data, (Json{{"canal", channel}, {"codigo", "ai_interrupted"}, {"custo", 0.5}}));
}

TEST_F(AiSessions, AStalledBackendEndsAtTheClientsIdleLimit) {
    // Shortens the idle limit before the channel opens. The body is neither ended nor dropped
    // below, so the limit is the one thing that can finish the turn.
    app.manage(std::make_shared<agents::Limits>(agents::Limits{.idle = 300ms}));
    auto body = live();
    auto channel = open("frame-1");
    body->send(delta("a"));
    EXPECT_EQ(final_of(channel).data, (Json{{"canal", channel}, {"codigo", "ai_interrupted"}, {"custo", 0.0}}));
    // Giving up must also close the connection, or the backend would go on holding a stream that
    // nobody reads.
    EXPECT_TRUE(eventually([&] { return body->client_gone(); }));
}

// ---- stops ----

TEST_F(AiSessions, OnlyTheOwnerStopsAChannelOnceWithOneStopEvent) {
    // Created before the turn starts, so that it catches whatever the turn logs up to the check at
    // the end.
    LogLines lines;
    auto body = live();
    auto channel = open("frame-1");
    body->send(delta("um "));
    ASSERT_TRUE(eventually([&] { return texts(channel) == 1; }));

    // Both calls succeed without effect: the channel stays open and has sent no more than its
    // first piece.
    stop("frame-2", channel); // another owner: nothing
    stop("frame-1", "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(of(channel).size(), 1u);
    EXPECT_EQ(plugins::ai::open_count(app), 1u);

    stop("frame-1", channel);
    // Read without waiting: the stop event is already sent when the command returns.
    auto seen = of(channel);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].owner, "frame-1");
    EXPECT_EQ(seen[1].event, "ia.erro");
    // Unlike the other errors, a stop carries no `custo`.
    EXPECT_EQ(seen[1].data, (Json{{"canal", channel}, {"codigo", "parada"}}));
    // Its connection closes; what the backend sends afterwards goes nowhere.
    EXPECT_TRUE(eventually([&] { return body->client_gone(); }));
    // Sends a further piece and a complete ending after the stop. Waiting for the tasks before
    // counting gives a late event time to appear, so the count of two means that none was sent.
    body->send(delta("dois") + fake::sse(ev("done", {{"text", "fim"}})));
    body->end();
    tasks_ended();
    stop("frame-1", channel); // a second stop
    EXPECT_EQ(of(channel).size(), 2u);
    EXPECT_EQ(lines.count("o stream da IA caiu no meio"), 0u); // a stop is no broken stream
}

TEST_F(AiSessions, AStopAfterTheFinalEventSendsNothing) {
    answer({ev("delta", {{"text", "a"}})});
    auto channel = open("frame-1");
    EXPECT_EQ(final_of(channel).event, "ia.fim");
    stop("frame-1", channel);
    // The two are the piece and `ia.fim`. The channel is already finished, so the stop finds
    // nothing to end and adds no second final event.
    EXPECT_EQ(of(channel).size(), 2u);
}

TEST_F(AiSessions, StoppingAnOwnersChannelsLeavesOthersStreaming) {
    const auto first = open_live("frame-a");
    const auto second = open_live("frame-a");
    const auto other = open_live("frame-b");
    // One piece each, so the sum of three below shows that all the turns are being read before any
    // is stopped.
    for (const auto* c : {&first, &second, &other}) c->body->send(delta("x"));
    ASSERT_TRUE(eventually([&] { return texts(first.channel) + texts(second.channel) + texts(other.channel) == 3; }));

    auto [ok, value] = invoke("plugin_ia_parar_todas", Json{{"dono", "frame-a"}}.dump());
    ASSERT_TRUE(ok) << value;
    EXPECT_TRUE(eventually([&] { return first.body->client_gone() && second.body->client_gone(); }));
    // The stopped channels no longer count as open; the one left is frame-b's.
    EXPECT_EQ(plugins::ai::open_count(app), 1u);
    other.body->send(delta("y"));
    other.body->end();
    // The stream ends without a `done`, so the text is "x" from before the stop joined with "y"
    // from after it: the other owner's turn lost nothing.
    EXPECT_EQ(final_of(other.channel).data["texto"], "xy");
    // Stopping all of an owner's channels is silent: each keeps its one piece and gets no
    // `parada`, unlike a stop of a single channel.
    EXPECT_EQ(of(first.channel).size(), 1u);
    EXPECT_EQ(of(second.channel).size(), 1u);
    // An owner without channels: nothing.
    EXPECT_TRUE(invoke("plugin_ia_parar_todas", Json{{"dono", "frame-c"}}.dump()).first);
}

TEST_F(AiSessions, TheShellsStopEndsEverythingSilentlyAndNewChannelsOpenAtOnce) {
    // The shell's stop takes no app as argument and reaches this one through a hook. The hook is
    // cleared at the end of the test, since it would otherwise outlast the app it refers to.
    plugins::ai::register_state(app);
    const auto first = open_live("frame-a");
    const auto second = open_live("frame-b");
    first.body->send(delta("x"));
    second.body->send(delta("y"));
    ASSERT_TRUE(eventually([&] { return texts(first.channel) + texts(second.channel) == 2; }));
    shell::stop_all_plugin_ai();
    // Checked without waiting: the channels are gone from the list when the call returns, although
    // their connections and tasks take a little longer to end.
    EXPECT_EQ(plugins::ai::open_count(app), 0u);
    EXPECT_TRUE(eventually([&] { return first.body->client_gone() && second.body->client_gone(); }));
    tasks_ended();
    // The two events are the pieces "x" and "y"; the stop itself told neither owner anything.
    EXPECT_EQ(events->count("plugin-ia"), 2u);

    answer({ev("delta", {{"text", "de novo"}})});
    auto again = open("frame-a");
    EXPECT_EQ(final_of(again).data["texto"], "de novo");
    shell::update_hooks([](shell::AppHooks& hooks) { hooks.stop_plugin_ai = nullptr; });
}

TEST_F(AiSessions, ManyChannelsWithRandomStopsEndEachOnce) {
    fake::PluginServer server(*fake, 2ms);
    // The fixed seed makes the choice of channels to stop the same in each run. How far each turn
    // has got by then still varies with timing.
    std::mt19937 random(7);
    std::vector<std::pair<std::string, std::string>> channels; // (owner, channel)
    for (int i = 0; i < 40; ++i) {
        std::string frame = i % 2 ? "frame-a" : "frame-b";
        channels.emplace_back(frame, open(frame, Json{{"agente", "vendas"}, {"mensagem", "Oi " + std::to_string(i)}}));
        // Stop an earlier channel, at whatever point it has reached.
        if (random() % 3 == 0) {
            // May pick the channel just opened, one that has finished or one already stopped; each
            // must be harmless. The references point into the vector and are used up before the
            // next emplace_back, which may move its elements.
            const auto& [owner, channel] = channels[random() % channels.size()];
            stop(owner, channel);
        }
    }
    (void)invoke("plugin_ia_parar_todas", Json{{"dono", "frame-b"}}.dump());
    // Even i went to frame-b and odd i to frame-a, 20 channels each. Only frame-b was stopped as a
    // whole, so frame-a's turns run on to their own end here.
    tasks_ended();
    EXPECT_EQ(plugins::ai::open_count(app), 0u);
    for (const auto& [owner, channel] : channels) {
        auto seen = of(channel);
        std::size_t ends = 0;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].owner, owner);
            // Skips the pieces. A final event must be the last one of its channel, which rules out
            // both a second end and a piece sent after a stop.
            if (!is_final(seen[i])) continue;
            ++ends;
            EXPECT_EQ(i + 1, seen.size()) << channel << ": an event after its end";
        }
        // The owner that never stopped everything sees each channel end once; the other may
        // have stopped some without a word.
        if (owner == "frame-a") EXPECT_EQ(ends, 1u) << channel;
        else EXPECT_LE(ends, 1u) << channel;
    }
}

} // namespace
} // namespace zel::test
