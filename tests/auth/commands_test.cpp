// The sign-in and session commands as the interface calls them.
#include "support.hpp"

#include "dispatch/support.hpp"

#include "auth/types.hpp"
#include "domain/json/strict.hpp"

#include <gmock/gmock.h>

#include <future>

namespace zel::test {
namespace {

class CommandsTest : public AuthFixture {
protected:
    // The answer as the page receives it: its JSON text.
    struct Text {
        bool ok;
        std::string json;
    };
    Text call(const std::string& name) {
        auto out = test::call(app, name);
        EXPECT_TRUE(out.handled);
        return {out.reply.ok, json::write(out.reply.value)};
    }
};

// The user of a "/me" reply as the page receives it.
TEST(Whoami, ReadsWhatItCan) {
    struct Case {
        const char* reply;
        const char* user;
    };
    const std::vector<Case> cases = {
        {R"({"id":"u1","name":"Ana","email":"a@zel.app","features":["meeting"],"photo":"https://x/a.png"})",
         R"({"name":"Ana","email":"a@zel.app","features":["meeting"],"photo":"https://x/a.png"})"},
        // No list is not an empty list: the page then allows every feature.
        {R"({"email":"a@zel.app"})", R"({"name":null,"email":"a@zel.app","features":null,"photo":null})"},
        {R"({"features":[]})", R"({"name":null,"email":null,"features":[],"photo":null})"},
        {R"({"features":["board",7,null,"meeting"]})", R"({"name":null,"email":null,"features":["board","meeting"],"photo":null})"},
        {R"({"features":"board","name":5})", R"({"name":null,"email":null,"features":null,"photo":null})"},
        // The picture under the other names the server has used, the first that is a text.
        {R"({"foto":"data:image/png;base64,AA","picture":"https://x/b.png"})",
         R"({"name":null,"email":null,"features":null,"photo":"data:image/png;base64,AA"})"},
        {R"({"photo":null,"foto":1,"picture":"https://x/b.png"})",
         R"({"name":null,"email":null,"features":null,"photo":"https://x/b.png"})"},
        {R"("olá")", R"({"name":null,"email":null,"features":null,"photo":null})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json::to_text(auth::read_whoami(json::parse(c.reply).value())), c.user) << c.reply;
}

TEST(AuthError, EveryVariantGivesItsCode) {
    using K = auth::AuthErrorKind;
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
    EXPECT_EQ(call("current_session").json, "null");
    store_session(3600);
    auto who = call("current_session");
    EXPECT_TRUE(who.ok);
    EXPECT_EQ(who.json, R"({"name":"Ana Souza","email":"ana.souza@zel.app"})");

    auto me = call("whoami");
    EXPECT_TRUE(me.ok);
    EXPECT_EQ(me.json, R"({"name":"Ana Souza","email":"ana.souza@zel.app","features":["meeting","board","meeting.copilot"],"photo":null})");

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
    // A reply that is not an object knows nothing of the user; a null one says nothing.
    fake->once("GET", "/api/v1/me", fake::Reply::json(200, "42"));
    EXPECT_EQ(call("whoami").json, R"({"name":null,"email":null,"features":null,"photo":null})");
    fake->once("GET", "/api/v1/me", fake::Reply::json(200, "null"));
    EXPECT_EQ(call("whoami").json, R"("backend")");
    EXPECT_EQ(call("current_session").json, R"({"name":"Ana Souza","email":"ana.souza@zel.app"})");
}

} // namespace
} // namespace zel::test
