// The client of the backend's AI routes: what it sends for a meeting and how each failure
// becomes one short code.
#include "agents/agents.hpp"

#include "workspace/fixture.hpp"

namespace zel::test {
namespace {

using fake::Reply;

// Each test goes through one route and one meeting id, so only the body and the scripted reply
// vary.
class Agents : public StoreFixture {
protected:
    agents::AgentResult<lib::Json> ask(lib::Json body) {
        return run(agents::json(app, "/meetings/speakers", "m1", std::move(body)));
    }
};

// The expected texts have their keys in sorted order: z and a go in, and a, meetingId, z come out.
// A meetingId already in the body is replaced ("outra" becomes "m1"), and a missing room leaves
// liveMeetingId out instead of writing null.
TEST(WithMeeting, AddsTheMeetingToObjectsOnly) {
    EXPECT_EQ(json::write(agents::with_meeting(lib::Json{{"z", 1}, {"a", 2}}, "m1", std::nullopt)),
              R"({"a":2,"meetingId":"m1","z":1})");
    EXPECT_EQ(json::write(agents::with_meeting(lib::Json{{"meetingId", "outra"}}, "m1", std::string("sala-1"))),
              R"({"liveMeetingId":"sala-1","meetingId":"m1"})");
    // An array has no keys to carry the ids, so it comes back unchanged even though a room is
    // given.
    EXPECT_EQ(json::write(agents::with_meeting(lib::Json::array({1}), "m1", std::string("sala-1"))), "[1]");
}

TEST_F(Agents, SendsTheBodyWithTheMeetingAndItsRoom) {
    ASSERT_TRUE(store->insert_meeting(meeting("m1")));
    fake->route("POST", "/api/v1/meetings/speakers", [](const fake::Request&) {
        return Reply::json(200, R"({"chances":{"A":0.5}})");
    });
    auto reply = ask(lib::Json{{"labels", lib::Json::array({"A"})}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(json::write(*reply), R"({"chances":{"A":0.5}})");
    auto sent = fake->requests().back();
    EXPECT_FALSE(sent.bearer().empty());
    EXPECT_EQ(sent.body, R"({"labels":["A"],"meetingId":"m1"})");

    // The room comes from the stored meeting, not from the caller: the same kind of call now
    // carries liveMeetingId because the store changed in between.
    ASSERT_TRUE(store->set_live_room("m1", "sala-9"));
    ASSERT_TRUE(ask(lib::Json::object()));
    EXPECT_EQ(fake->requests().back().body, R"({"liveMeetingId":"sala-9","meetingId":"m1"})");
}

TEST_F(Agents, EveryFailureHasItsCode) {
    struct Case {
        Reply reply;
        std::string code;
        std::string logged;
    };
    // An empty `logged` means that the log is not checked for that case. A 404 gives "ai_outdated"
    // even when the server names its own error, while other refusals, such as the 429, pass the
    // server's code on.
    std::vector<Case> cases;
    cases.push_back({Reply::dropped(), "ai_offline", "falha de rede ao falar com a IA"});
    cases.push_back({Reply::json(401, R"({"error":"token_expirado"})"), "unauthorized", ""});
    cases.push_back({Reply::json(404, "{}"), "ai_outdated", "o backend não tem esta rota de IA — versão antiga no ar"});
    cases.push_back({Reply::json(404, R"({"error":"reuniao_nao_encontrada"})"), "ai_outdated",
                     "o backend não tem esta rota de IA — versão antiga no ar"});
    // Too many requests is a refusal like any other: the server's code, else "ai_failed".
    cases.push_back({Reply::json(429, R"({"error":"limite_de_uso"})"), "limite_de_uso", "o backend recusou a chamada de IA"});
    cases.push_back({Reply::empty(429), "ai_failed", "o backend recusou a chamada de IA"});
    cases.push_back({Reply::json(500, "<html>"), "ai_failed", "o backend recusou a chamada de IA"});
    cases.push_back({Reply::text(200, "não é JSON"), "ai_failed", "a resposta da IA não veio como JSON"});
    LogLines lines;
    for (auto& c : cases) {
        // The reply is moved into the fake here, so only `code` and `logged` of the case may be
        // used afterwards.
        fake->script("POST", "/api/v1/meetings/speakers", {std::move(c.reply)});
        auto reply = ask(lib::Json::object());
        ASSERT_FALSE(reply) << c.code;
        EXPECT_EQ(reply.error().code(), c.code);
        // At least one, not exactly one: `lines` lives through the whole loop and several cases
        // log the same text.
        if (!c.logged.empty()) EXPECT_GE(lines.count(c.logged), 1u) << c.logged;
    }

    // Signing out comes last because the cases above need a session. The code equals the one for a
    // 401, so the log line is what tells a missing token from a refused one.
    sign_out();
    auto reply = ask(lib::Json::object());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code(), "unauthorized");
    EXPECT_EQ(lines.count("sem token de identidade para falar com a IA"), 1u);
}

// A storage failure is not folded into the "ai_" codes, so a caller can still tell a missing
// record from a failed query.
TEST(AgentError, StorageFailuresKeepTheirCodes) {
    EXPECT_EQ(agents::AgentError(storage::StorageError::NotFound).code(), "not_found");
    EXPECT_EQ(agents::AgentError(storage::StorageError::Query).code(), "storage_query");
}

} // namespace
} // namespace zel::test
