// The sign-in and session commands as the interface calls them.
#include "support.hpp"

#include "dispatch/support.hpp"

#include "domain/json/strict.hpp"
#include "support/reply_shapes.hpp"

#include <gmock/gmock.h>

#include <future>

namespace zel::test {
namespace {

// Runs the commands by name through the application's dispatch and compares the JSON text of the
// answers, so a change in key order or quoting fails a test. The fixture reduces each reply to its
// ok flag and that text. Where a test needs a signed-in user it calls store_session first, since
// whoami without a session fails before the backend's reply matters. Backend replies are queued on
// the fake server just before the call that takes them.
class CommandsTest : public AuthFixture {
protected:
    // The answer as the page receives it: its JSON text.
    struct Text {
        bool ok;
        std::string json;
    };
    Text call(const std::string& name) {
        auto out = test::call(app, name);
        // Kept apart from ok: a command can be handled and still answer an error, which is what
        // the failure tests expect.
        EXPECT_TRUE(out.handled);
        return {out.reply.ok, json::write(out.reply.value)};
    }
};

TEST(AuthError, EveryVariantGivesItsCode) {
    using K = auth::AuthErrorKind;
    // A plain kind converts to an AuthError by itself; the refresh error is built by its own
    // function because it carries a text, which must not show in the code.
    std::vector<std::pair<auth::AuthError, std::string>> table = {
        {K::Config, "config"},           {K::NotConfigured, "not_configured"},
        {K::Browser, "browser"},         {K::Callback, "callback"},
        {K::Denied, "denied"},           {K::StateMismatch, "state_mismatch"},
        {K::TokenExchange, "token_exchange"}, {auth::AuthError::refresh("x"), "refresh"},
        {K::SessionExpired, "session_expired"}, {K::IdToken, "id_token"},
        {K::DomainNotAllowed, "domain_not_allowed"}, {K::Network, "network"},
        {K::Keychain, "keychain"}};
    for (auto& [error, code] : table) EXPECT_EQ(error.code(), code);
}

TEST_F(CommandsTest, SessionCommandsAnswerTheSignedInUser) {
    // Having no session is a normal answer here, a null with no error, while whoami in the same
    // state fails.
    EXPECT_EQ(call("current_session").json, "null");
    store_session(3600);
    auto who = call("current_session");
    EXPECT_TRUE(who.ok);
    EXPECT_EQ(who.json, R"({"name":"Ana Souza","email":"ana.souza@zel.app"})");

    auto me = call("whoami");
    EXPECT_TRUE(me.ok);
    EXPECT_EQ(me.json,
              R"({"id":"u-ana","email":"ana.souza@zel.app","name":"Ana Souza","features":["meeting","board","meeting.copilot"]})");

    auto out = call("logout");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.json, "null");
    EXPECT_TRUE(keys->items(service).empty());
    EXPECT_EQ(call("current_session").json, "null");
    // Signing out on request must not be announced as an expired session.
    EXPECT_EQ(events->count("auth:session-expired"), 0u);
}

TEST_F(CommandsTest, WhoamiFailures) {
    auto none = call("whoami");
    EXPECT_FALSE(none.ok);
    // An error travels as a JSON string, so the quotes belong to the expected text.
    EXPECT_EQ(none.json, R"("keychain")");

    store_session(3600);
    struct Case {
        fake::Reply reply;
        std::string code;
    };
    std::vector<Case> cases;
    cases.push_back({fake::Reply::json(401, R"({"error":"unauthorized"})"), R"("backend")"});
    cases.push_back({fake::Reply::json(500, "{}"), R"("backend")"});
    cases.push_back({fake::Reply::text(200, "<html>"), R"("backend")"});
    cases.push_back({fake::Reply::dropped(), R"("network")"});
    for (auto& c : cases) {
        fake->once("GET", "/api/v1/me", c.reply);
        auto r = call("whoami");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.json, c.code);
    }
    // None of the failures, not even the 401, removes the stored session.
    EXPECT_EQ(call("current_session").json, R"({"name":"Ana Souza","email":"ana.souza@zel.app"})");
}

// The "/me" reply is answered as it came, whatever its shape; a body that is no JSON is "backend".
TEST_F(CommandsTest, WhoamiAnswersTheReplyAsItCame) {
    store_session(3600);
    // The number among the features, the unknown "cargo" and the absent id would not survive a
    // pass through a typed user, so this catches any re-shaping of the reply.
    const std::string object = R"({"name":"Ana","features":["board",7],"foto":"data:image/png;base64,AA","cargo":"x"})";
    for (auto& shape : reply_shapes(object)) {
        fake->once("GET", "/api/v1/me", std::move(shape.reply));
        auto me = call("whoami");
        EXPECT_EQ(me.ok, shape.sent.has_value()) << shape.what;
        // An empty sent marks a body that is no JSON, for which the error text is expected
        // instead.
        EXPECT_EQ(me.json, shape.sent.value_or(R"("backend")")) << shape.what;
    }
}

} // namespace
} // namespace zel::test
