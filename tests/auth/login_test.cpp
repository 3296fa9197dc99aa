// Browser sign-in against the fake provider: PKCE, the authorize address, the loopback
// callback, the code exchange, the domain rule and the stored result.
#include "support.hpp"

#include "auth/browser.hpp"
#include "auth/callback_page.hpp"
#include "auth/login.hpp"
#include "auth/sign_in_config.hpp"
#include "backend/url.hpp"
#include "config/assets.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <future>
#include <regex>
#include <thread>

namespace zel::test {
namespace {

using auth::AuthErrorKind;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::Pair;

// Runs sign-in from the configuration request to the stored session, with a fake server as
// provider and backend and a promise in place of the browser. A test starts an attempt, waits for
// the authorize address it would open, then follows the sign-in or calls the loopback listener
// itself, and last reads the attempt's result. The promise takes one address, so a test with
// several attempts renews it before the next start. The PKCE values, the authorize address and the
// callback page are checked without that fixture.
bool base64url_only(const std::string& s) {
    // The cast matters because isalnum is undefined for negative char values. The padding sign "="
    // is refused too.
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

TEST(Pkce, PairHasTheExpectedFormsAndIsFreshEachTime) {
    auto a = auth::pkce_pair();
    auto b = auth::pkce_pair();
    // Unpadded base64url carries 6 bits a character: 32 bytes are 256 bits, which take 43
    // characters, and a SHA-256 digest has the same size. The 22 characters of the state fit 16
    // bytes, 128 bits.
    EXPECT_EQ(a.verifier.size(), 43u);
    EXPECT_EQ(a.challenge.size(), 43u);
    EXPECT_EQ(a.state.size(), 22u);
    EXPECT_TRUE(base64url_only(a.verifier) && base64url_only(a.challenge) && base64url_only(a.state));
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_NE(a.state, b.state);
}

TEST(Pkce, ChallengeIsTheS256OfTheVerifier) {
    // The example pair of the PKCE standard (RFC 7636, appendix B).
    EXPECT_EQ(auth::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    auto p = auth::pkce_pair();
    // The fixed example proves the function; this proves that a generated pair uses it.
    EXPECT_EQ(auth::pkce_challenge(p.verifier), p.challenge);
}

TEST(AuthorizeUrl, QueryPairsInTheFixedOrder) {
    // The space in the client id shows the form encoding: "cli ent" becomes "cli+ent", and the
    // scopes are joined by spaces that turn into "+" as well.
    auth::AuthConfig config{"t", "cli ent", "https://login.example/tenant", {"openid", "profile", "offline_access"}};
    auth::PkcePair p{"v", "chal", "st"};
    auto url = auth::authorize_url(config, "http://localhost:4321", p);
    auto q = url.find('?');
    ASSERT_EQ(url.substr(0, q), "https://login.example/tenant/oauth2/v2.0/authorize");
    EXPECT_EQ(url.substr(q + 1),
              "client_id=cli+ent&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A4321&response_mode=query"
              "&scope=openid+profile+offline_access&state=st&code_challenge=chal&code_challenge_method=S256");
}

// A browser that hands the authorize address to the test instead of opening anything.
class LoginTest : public AuthFixture {
protected:
    void SetUp() override {
        AuthFixture::SetUp();
        // The time-out is set without naming an application, so a value shortened by one test
        // would otherwise carry over to the next.
        auth::set_login_timeout(std::chrono::minutes(5));
        auth::set_browser_opener(app, [this](const std::string& url) {
            // A promise throws when set twice, so a second attempt needs a fresh one. The empty
            // error code below tells login that the browser started.
            opened.set_value(url);
            return std::error_code();
        });
    }

    std::future<auth::AuthResult<auth::Session>> start() { return TestApp::start(auth::login(app)); }

    // The authorize address the attempt opened, and its redirect_uri and state.
    struct Opened {
        std::string url, redirect, state;
    };
    Opened wait_opened() {
        Opened o;
        // Blocks until the attempt calls the opener. A promise gives its future once, so call this
        // once per attempt.
        o.url = opened.get_future().get();
        for (auto& [k, v] : backend::form_decode(o.url.substr(o.url.find('?') + 1))) {
            if (k == "redirect_uri") o.redirect = v;
            if (k == "state") o.state = v;
        }
        return o;
    }
    // The loopback listener is bound to 127.0.0.1; the redirect names localhost.
    static std::string loopback(const Opened& o, const std::string& rest) {
        return "http://127.0.0.1:" + o.redirect.substr(o.redirect.rfind(':') + 1) + rest;
    }

    std::promise<std::string> opened;
};

TEST(CallbackPage, UsesTheInterfacesFontsAndMarkWithNothingToFetch) {
    auto page = auth::callback_page();
    // The mark as the interface draws it, with the page's alternative text.
    EXPECT_THAT(page, HasSubstr(R"(<div class="mark" role="img" aria-label="Velmora">Z</div>)"));
    EXPECT_THAT(page, HasSubstr(R"(font-family: "Montserrat Variable")"));
    // Every font comes inline; nothing points back to the listener, which is gone by then.
    EXPECT_THAT(page, Not(HasSubstr("src: url(/")));
    EXPECT_THAT(page, Not(HasSubstr("<img")));
    // Inline fonts are expected only when the interface assets hold the Inter file, which is found
    // by the start of its name, whatever follows it.
    bool embedded_fonts = false;
    for (auto path : config::interface_assets().paths())
        embedded_fonts = embedded_fonts || path.starts_with("/assets/inter-latin-wght-normal-");
    if (embedded_fonts) {
        EXPECT_THAT(page, HasSubstr(R"(@font-face { font-family: "Inter Variable")"));
        EXPECT_THAT(page, HasSubstr(R"(@font-face { font-family: "Montserrat Variable")"));
        EXPECT_THAT(page, HasSubstr("src: url(data:font/woff2;base64,d09GMg")); // "wOF2"
    }
}

TEST_F(LoginTest, SignsInAndStoresTheSession) {
    auto attempt = start();
    auto o = wait_opened();
    EXPECT_THAT(o.url, testing::StartsWith(fake->authority() + "/oauth2/v2.0/authorize?client_id=cliente-zel-teste&"));
    // The port is left open, since the listener's port is not fixed.
    EXPECT_TRUE(std::regex_match(o.redirect, std::regex("http://localhost:[0-9]+")));
    auto page = fake::follow_sign_in(o.url);
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.body, HasSubstr("Login concluído"));
    auto session = attempt.get();
    ASSERT_TRUE(session) << session.error().message();
    EXPECT_EQ(session->email, "ana.souza@zel.app");
    EXPECT_EQ(session->name, "Ana Souza");

    // The code exchange: the pairs in order, with the verifier of the challenge sent.
    auto token = fake->requests().back();
    // The exchange must be the last request made; the checks below read its form.
    ASSERT_EQ(token.path, "/entra/oauth2/v2.0/token");
    std::vector<std::string> keys_sent;
    for (auto& [k, v] : token.form()) keys_sent.push_back(k);
    EXPECT_THAT(keys_sent, ElementsAre("client_id", "grant_type", "code", "redirect_uri", "code_verifier", "scope"));
    // OAuth requires the exchange to repeat the redirect address of the authorize request exactly.
    EXPECT_EQ(token.form_value("redirect_uri"), o.redirect);

    // Exactly the anchor and one piece; the session answers without the network.
    auto items = keys->items(service);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items["entra-session"], "1");
    EXPECT_THAT(items["entra-session.0"], testing::StartsWith(R"({"access_token":"at-)"));
    // The lifetime is stored as an absolute time: 3600 seconds become the clock's now plus
    // 3'600'000 ms. The exact match needs a clock that has not moved since the session was stored.
    EXPECT_THAT(items["entra-session.0"], HasSubstr(R"(,"expires_at_ms":)" + std::to_string(clock->now_ms() + 3'600'000) +
                                                   R"(,"name":"Ana Souza","email":"ana.souza@zel.app"})"));
    auto now = auth::current_session(app);
    // The first check is for a successful read, the second for a session actually being there.
    ASSERT_TRUE(now && *now);
    EXPECT_EQ((*now)->email, "ana.souza@zel.app");
}

TEST_F(LoginTest, StrayRequestsGetNoContentAndTheWaitGoesOn) {
    auto attempt = start();
    auto o = wait_opened();
    // Each request lacks a part of a real answer: no query, a code without the state, the state
    // without code or error, or unrelated keys.
    for (std::string stray : std::vector<std::string>{"/favicon.ico", "/?code=abc", "/?state=" + o.state, "/?foo=bar"}) {
        auto r = fake::fetch(loopback(o, stray));
        EXPECT_EQ(r.status, 204) << stray;
        EXPECT_TRUE(r.body.empty());
    }
    // A future still not ready after this short wait shows that none of the requests ended the
    // attempt.
    EXPECT_EQ(attempt.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    auto page = fake::follow_sign_in(o.url);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(attempt.get());
}

TEST_F(LoginTest, ProviderErrorIsDeniedEvenWithACode) {
    auto attempt = start();
    auto o = wait_opened();
    // The state is the right one, so this does end the wait; with both a code and an error
    // present, the error decides.
    auto page = fake::fetch(loopback(o, "/?code=abc&state=" + o.state + "&error=access_denied&error_description=x"));
    EXPECT_EQ(page.status, 200);
    EXPECT_THAT(page.body, HasSubstr("Login não concluído"));
    EXPECT_THAT(page.body, Not(HasSubstr("Login concluído<")));
    auto r = attempt.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "denied");
    // No exchange was tried, so the code sent beside the error was not used.
    EXPECT_EQ(token_posts(), 0u);
    EXPECT_TRUE(keys->items(service).empty());
}

// Any local page can reach the listener (it guesses the port): only the provider's redirect,
// with the state sent and the listener's own Host, ends the wait.
TEST_F(LoginTest, ForgedRedirectsAreIgnoredAndSignInGoesOn) {
    auto attempt = start();
    auto o = wait_opened();
    const std::string port = o.redirect.substr(o.redirect.rfind(':') + 1);
    struct Forged {
        std::string target;
        std::string host; // empty: the address's own
    };
    // The first four fail on the state: absent, different, or short of its first character. The
    // last two carry the right state but the wrong Host: another name with the right port, and
    // "localhost" without its port.
    for (const auto& f : std::vector<Forged>{
             {"/?error=access_denied", ""},
             {"/?error=access_denied&state=outro", ""},
             {"/?code=abc&state=outro", ""},
             {"/?code=abc&state=" + o.state.substr(1), ""},
             {"/?code=abc&state=" + o.state, "evil.example:" + port},
             {"/?error=access_denied&state=" + o.state, "localhost"},
         }) {
        std::vector<fake::Header> headers;
        // Without this header the request names the address it goes to, so those cases are refused
        // for their state and not for their Host.
        if (!f.host.empty()) headers.push_back({"Host", f.host});
        auto r = fake::fetch(loopback(o, f.target), headers);
        EXPECT_EQ(r.status, 204) << f.target << " " << f.host;
        EXPECT_TRUE(r.body.empty());
    }
    EXPECT_EQ(attempt.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The forged codes never reached the token address.
    EXPECT_EQ(token_posts(), 0u);
    // The real redirect (Host "localhost:<port>", as the browser sends it) still signs in.
    auto page = fake::follow_sign_in(o.url);
    EXPECT_EQ(page.status, 200);
    auto r = attempt.get();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->email, "ana.souza@zel.app");
}

TEST_F(LoginTest, AccountOutsideTheDomainIsRefusedAndNothingIsStored) {
    fake->set_login_email("carla@externo.com");
    auto attempt = start();
    auto page = fake::follow_sign_in(wait_opened().url);
    // The page already names the domain rule, so the listener answers the browser only after the
    // exchange and the account check are done.
    EXPECT_THAT(page.body, HasSubstr("(@zel.app)"));
    auto r = attempt.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "domain_not_allowed");
    EXPECT_EQ(r.error().message(), "conta fora do domínio permitido (@zel.app)");
    // The refusal comes before anything is written, so no session has to be taken back.
    EXPECT_TRUE(keys->items(service).empty());
}

TEST_F(LoginTest, TokenReplyProblems) {
    struct Case {
        fake::Reply reply;
        AuthErrorKind kind;
    };
    std::vector<Case> cases;
    // A refusal by the provider and a body that is no JSON, even with status 200, both count as a
    // failed exchange. A readable reply without a usable id_token has its own kind.
    cases.push_back({fake::Reply::json(400, R"({"error":"invalid_grant","error_description":"AADSTS70008: gone"})"),
                     AuthErrorKind::TokenExchange});
    cases.push_back({fake::Reply::json(200, "<html>"), AuthErrorKind::TokenExchange});
    cases.push_back({fake::Reply::json(200, R"({"access_token":"a"})"), AuthErrorKind::IdToken});
    cases.push_back({fake::Reply::json(200, R"({"access_token":"a","id_token":"h.e30=.s"})"), AuthErrorKind::IdToken});
    cases.push_back({fake::Reply::dropped(), AuthErrorKind::Network});
    // A lifetime that would overflow the expiry reads as an unreadable reply.
    const auto id = fake->issue_id_token("ana.souza@zel.app", 3600);
    // The first value is the largest signed 64-bit number, which cannot be turned from seconds
    // into milliseconds; the second is negative. Both come with a valid id_token, so only the
    // lifetime can be the cause.
    for (auto lifetime : {"9223372036854775807", "-1"})
        cases.push_back({fake::Reply::json(200, std::string(R"({"access_token":"a","id_token":")") + id +
                                                    R"(","expires_in":)" + lifetime + "}"),
                         AuthErrorKind::TokenExchange});
    for (auto& c : cases) {
        // The promise of the previous round is already used up; without a new one the opener would
        // throw on its second set_value.
        opened = {};
        // Queued before the start, so it is in place when the attempt reaches the exchange.
        fake->once("POST", "/entra/oauth2/v2.0/token", c.reply);
        auto attempt = start();
        auto page = fake::follow_sign_in(wait_opened().url);
        EXPECT_THAT(page.body, HasSubstr("Login não concluído"));
        auto r = attempt.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), c.kind) << r.error().message();
    }
    // Checked once after the loop: no case may have left a piece of a session behind.
    EXPECT_TRUE(keys->items(service).empty());
}

TEST_F(LoginTest, ClaimsFallBackToPreferredUsernameAndEmailAsName) {
    // The exp claim counts in seconds, hence the division by 1000. With neither "email" nor "name"
    // given, the address comes from preferred_username and the name from the address.
    nlohmann::ordered_json claims = {{"exp", clock->now_ms() / 1000 + 3600}, {"preferred_username", "Bruno.LIMA@ZEL.APP"}};
    auto id = fake::unsigned_jwt(claims);
    // This reply has no expires_in, and sign-in must still succeed.
    fake->once("POST", "/entra/oauth2/v2.0/token",
               fake::Reply::json(200, R"({"access_token":"a","id_token":")" + id + R"("})"));
    auto attempt = start();
    fake::follow_sign_in(wait_opened().url);
    auto r = attempt.get();
    ASSERT_TRUE(r);
    // The address keeps its capitals, yet passes the rule for @zel.app, so the domain is compared
    // without regard to case.
    EXPECT_EQ(r->email, "Bruno.LIMA@ZEL.APP");
    EXPECT_EQ(r->name, "Bruno.LIMA@ZEL.APP");
}

TEST_F(LoginTest, EmptyClientIdFailsBeforeOpeningAnything) {
    // The authority is the fake provider's own, so the empty client id is what stops the attempt.
    fake->route("GET", "/api/v1/auth/config", [authority = fake->authority()](const fake::Request&) {
        return fake::Reply::json(200, R"({"tenant_id":"t","client_id":"","authority":")" + authority + R"(","scopes":[]})");
    });
    auto r = start().get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "not_configured");
    // A wait of zero only looks at the future: a time-out means the opener was never called.
    EXPECT_EQ(opened.get_future().wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
}

TEST_F(LoginTest, BrowserThatCannotStartFailsWithBrowser) {
    // Replaces the opener from SetUp. Its error must end the attempt at once, as no callback will
    // come and the test does not move the clock.
    auth::set_browser_opener(app, [](const std::string&) { return std::make_error_code(std::errc::no_such_file_or_directory); });
    auto r = start().get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "browser");
}

TEST_F(LoginTest, AbandonedAttemptTimesOutAndANewAttemptReplacesAnOldOne) {
    auth::set_login_timeout(std::chrono::minutes(2));
    auto first = start();
    auto o1 = wait_opened();
    // Renewed after the first address has been read and before the second attempt can set its own.
    opened = {};
    auto second = start();
    auto o2 = wait_opened();
    // Returns without the clock being moved, so it is the second start that ends the first
    // attempt. Being replaced and timing out give the same code.
    auto r1 = first.get();
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error().code(), "callback");
    // The old listener is gone; the new one still waits, until its time is up.
    EXPECT_EQ(fake::fetch(loopback(o1, "/favicon.ico")).status, 0);
    // Moves the test's clock by the whole time-out, so the test does not wait two real minutes.
    advance(std::chrono::minutes(2)); // both time-outs are armed once the application settles
    auto r2 = second.get();
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().code(), "callback");
    EXPECT_EQ(fake::fetch(loopback(o2, "/favicon.ico")).status, 0);
}

TEST_F(LoginTest, ConfigurationReplies) {
    struct Case {
        fake::Reply reply;
        bool readable;
    };
    std::vector<Case> cases;
    const std::string authority = fake->authority();
    // Status 500 with a complete body is still read: the body decides, not the status, and the
    // extra key is ignored.
    cases.push_back({fake::Reply::json(500, R"({"tenant_id":"t","client_id":"c","authority":")" + authority +
                                                R"(","scopes":["s"],"x":1})"),
                     true});
    // An authority outside the configured provider is not used.
    cases.push_back({fake::Reply::json(200, R"({"tenant_id":"t","client_id":"c","authority":"https://login.example.com/t","scopes":[]})"), false});
    // The "x" directly after the server's address makes an authority that starts with the same
    // text but does not lie under it, so comparing prefixes alone would wrongly accept it.
    cases.push_back({fake::Reply::json(200, R"({"tenant_id":"t","client_id":"c","authority":")" + fake->url() +
                                                R"(x/t","scopes":[]})"),
                     false});
    cases.push_back({fake::Reply::text(200, "<html></html>", "text/html"), false});
    // The scopes are required: here they are absent, and in the next case they are a string
    // instead of a list.
    cases.push_back({fake::Reply::json(200, R"({"tenant_id":"t","client_id":"c","authority":"a"})"), false});
    cases.push_back({fake::Reply::json(200, R"({"tenant_id":"t","client_id":"c","authority":"a","scopes":"s"})"), false});
    cases.push_back({fake::Reply::dropped(), false});
    for (auto& c : cases) {
        fake->once("GET", "/api/v1/auth/config", c.reply);
        // Calls the configuration step by itself, so neither the browser nor the listener plays a
        // part.
        auto r = run(auth::fetch_config(fake->url()));
        EXPECT_EQ(bool(r), c.readable);
        if (!r) {
            EXPECT_EQ(r.error().code(), "config");
        }
    }
    // The configuration is asked for before anyone is signed in, so the request must carry no
    // credentials.
    EXPECT_FALSE(fake->requests().back().header("Authorization"));
}

} // namespace
} // namespace zel::test
