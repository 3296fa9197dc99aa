// The sign-in and session commands as the interface calls them.
#include "support.hpp"

#include "commands/auth/commands.hpp"
#include "lib/commands.hpp"

#include <gmock/gmock.h>

#include <future>

namespace zel::test {
namespace {

class CommandsTest : public AuthFixture {
protected:
    lib::Reply call(const std::string& name) {
        auto answer = std::make_shared<std::promise<lib::Reply>>();
        lib::Call c{name, "{}", "main", [answer](lib::Reply r) { answer->set_value(std::move(r)); }};
        EXPECT_TRUE(lib::dispatch(app, c));
        return answer->get_future().get();
    }
    lib::AppHandle app;
};

TEST(ToUi, EveryVariantGivesItsCode) {
    using K = auth::AuthErrorKind;
    std::vector<std::pair<auth::AuthError, std::string>> table = {
        {K::Config, "config"},           {K::NotConfigured, "not_configured"},
        {K::Browser, "browser"},         {K::Callback, "callback"},
        {K::Denied, "denied"},           {K::StateMismatch, "state_mismatch"},
        {K::TokenExchange, "token_exchange"}, {auth::AuthError::refresh("x"), "refresh"},
        {K::SessionExpired, "session_expired"}, {K::IdToken, "id_token"},
        {K::DomainNotAllowed, "domain_not_allowed"}, {K::Network, "network"},
        {K::Keychain, "keychain"}};
    for (auto& [error, code] : table) EXPECT_EQ(commands::auth::to_ui("login", error), code);
}

TEST_F(CommandsTest, SessionCommandsAnswerTheSignedInUser) {
    EXPECT_EQ(call("current_session").json, "null");
    store_session(3600);
    auto who = call("current_session");
    EXPECT_TRUE(who.ok);
    EXPECT_EQ(who.json, R"({"name":"Ana Souza","email":"ana.souza@zel.app"})");

    auto me = call("whoami");
    EXPECT_TRUE(me.ok);
    EXPECT_EQ(me.json, R"({"id":"u-ana","email":"ana.souza@zel.app","name":"Ana Souza","features":["meeting","board","meeting.copilot"]})");

    auto out = call("logout");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.json, "null");
    EXPECT_TRUE(keys->items(service).empty());
    EXPECT_EQ(call("current_session").json, "null");
    EXPECT_EQ(events->count("auth:session-expired"), 0u);
}

TEST_F(CommandsTest, WhoamiFailures) {
    auto none = call("whoami");
    EXPECT_FALSE(none.ok);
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
    // A reply that is not an object passes through unchanged.
    fake->once("GET", "/api/v1/me", fake::Reply::json(200, "42"));
    EXPECT_EQ(call("whoami").json, "42");
    EXPECT_EQ(call("current_session").json, R"({"name":"Ana Souza","email":"ana.souza@zel.app"})");
}

} // namespace
} // namespace zel::test
