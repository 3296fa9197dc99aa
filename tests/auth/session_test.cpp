// The stored session and the identity token: keychain layout, freshness, the shared
// renewal, expiry and its event.
#include "support.hpp"
#include "support/hang_limit.hpp"

#include "lib/base64.hpp"

#include <gmock/gmock.h>

#include <future>
#include <set>
#include <thread>

namespace zel::test {
namespace {

using auth::AuthErrorKind;
using testing::ElementsAre;
using testing::Pair;

// Drives the session functions against an in-memory keychain and a fake provider, with time under
// the tests' control. The renewal tests store a session with a chosen number of seconds left on
// its id token, call refresh_session, and compare the result, what the keychain still holds and
// how many token requests reached the provider. A call made with run has finished when it returns;
// one made with start goes on beside the test, which is how the shared renewal and its lock are
// exercised. load_stored reads the keychain, so it shows what was really written.
class SessionTest : public AuthFixture {};

// The anchor holds the number of pieces, and pieces are numbered from 0, so this short session
// gives the count 1 and a single item ending in .0. The text is compared byte for byte: the order
// of the fields counts, and an absent refresh token is written as null, not left out.
TEST_F(SessionTest, SavedSessionIsOneAnchorAndOneCompactPiece) {
    auth::StoredSession s{"at", std::nullopt, "a.b.c", 42, "Ana", "Ana@zel.app"};
    ASSERT_TRUE(auth::save_stored(app, s));
    EXPECT_THAT(keys->items(service),
                ElementsAre(Pair("entra-session", "1"),
                            Pair("entra-session.0", R"({"access_token":"at","refresh_token":null,"id_token":"a.b.c",)"
                                                    R"("expires_at_ms":42,"name":"Ana","email":"Ana@zel.app"})")));
    auth::forget_cached_session(app);
    auto back = auth::load_stored(app);
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, s);
}

TEST_F(SessionTest, PiecesAreJoinedAndAMissingPieceIsAKeychainError) {
    auth::StoredSession s{"at", "rt", "a.b.c", 42, "Ana", "ana@zel.app"};
    auto text = auth::stored_text(s);
    // The anchor says 2, so the reader has to fetch .0 and .1 and join them in that order before
    // parsing. The cut after 10 characters leaves neither piece valid JSON by itself.
    keys->put(service, "entra-session", "2");
    keys->put(service, "entra-session.0", text.substr(0, 10));
    keys->put(service, "entra-session.1", text.substr(10));
    auto read = auth::load_stored(app);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(**read, s);

    // The anchor still promises two pieces. A count that cannot be met must be an error and not
    // "no session", which would look like a logged-out user. The copy in memory is not dropped
    // here, so the failure also shows that load_stored goes to the keychain.
    ASSERT_TRUE(keys->remove(service, "entra-session.1"));
    auto broken = auth::load_stored(app);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), AuthErrorKind::Keychain);
}

TEST_F(SessionTest, AnchorThatIsNotANumberFailsAndLogoutRemovesJustTheAnchor) {
    // An anchor has to be a plain count of at least 1: letters, an empty text, a leading space and
    // zero are refused, even though a piece is present.
    for (std::string anchor : {"abc", "", " 1", "0"}) {
        keys->put(service, "entra-session", anchor);
        keys->put(service, "entra-session.0", "lixo");
        auto read = auth::current_session(app);
        ASSERT_FALSE(read) << anchor;
        EXPECT_EQ(read.error().kind(), AuthErrorKind::Keychain);
    }
    keys->put(service, "entra-session", "abc");
    // Without a usable count logout cannot tell which pieces belong to the session, so it removes
    // the anchor and leaves the piece. That is enough: with no anchor, current_session answers
    // that there is no session and ignores the leftover.
    ASSERT_TRUE(run(auth::logout(app)));
    EXPECT_THAT(keys->items(service), ElementsAre(Pair("entra-session.0", "lixo")));
    auto after = auth::current_session(app);
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
}

TEST_F(SessionTest, LogoutWithNothingStoredSucceeds) {
    ASSERT_TRUE(run(auth::logout(app)));
    auto now = auth::current_session(app);
    ASSERT_TRUE(now);
    EXPECT_FALSE(*now);
}

// Only the middle part is decoded: "h" and "s" would not pass as base64url themselves, yet the
// reading succeeds. A successful read_claims therefore says nothing about the signature.
TEST_F(SessionTest, IdTokenClaimsAreReadStrictly) {
    auto payload = [](std::string_view json) { return "h." + lib::base64url_encode(json) + ".s"; };
    EXPECT_TRUE(auth::read_claims(payload(R"({"exp":5})")));
    EXPECT_TRUE(auth::read_claims("h." + lib::base64url_encode(R"({"exp":5})"))); // no signature part
    EXPECT_EQ(auth::read_claims("semponto").error(), "id_token sem payload (esperava três partes separadas por ponto)");
    EXPECT_EQ(auth::read_claims("h.eyJleHAiOjV9=.s").error(), "payload do id_token não é base64url"); // padded
    EXPECT_EQ(auth::read_claims("h.e$J.s").error(), "payload do id_token não é base64url");
    // A claim that is present with the wrong type fails the whole reading, such as a number for
    // email or a fraction for exp. An absent claim does not: the first payload has no email and is
    // accepted.
    EXPECT_FALSE(auth::read_claims(payload(R"({"email":5})")));
    EXPECT_FALSE(auth::read_claims(payload(R"({"exp":1.5})")));
}

TEST_F(SessionTest, FreshnessNeedsMoreThanSixtySeconds) {
    auto with_exp_ms = [&](std::int64_t delta_ms) {
        auth::StoredSession s;
        // exp is in seconds: move the clock so that exp*1000 - now == delta_ms.
        std::int64_t exp = 1'900'000'000;
        // The number in this text repeats exp by hand, and the two must stay equal or the
        // difference is no longer delta_ms. For 60'001 the time passed below is 1'900'000'000'000
        // - 60'001 = 1'899'999'939'999.
        s.id_token = "h." + lib::base64url_encode(R"({"exp":1900000000})") + ".s";
        return auth::id_fresh(s, exp * 1000 - delta_ms);
    };
    EXPECT_TRUE(with_exp_ms(60'001));
    EXPECT_FALSE(with_exp_ms(60'000));
    // Absurd exp values at both ends of the range: no overflow, an answer either way.
    for (auto [exp, fresh] : std::vector<std::pair<std::string, bool>>{{"9223372036854775807", true},
                                                                        {"9223372036854775", true},
                                                                        {"-9223372036854775", false},
                                                                        {"-9223372036854775808", false}}) {
        // The largest value overflows as soon as it is multiplied by 1000. -9223372036854775
        // survives that, giving -9223372036854775000, but subtracting a current time above 808 ms
        // would then fall below the smallest 64-bit integer.
        auth::StoredSession s;
        s.id_token = "h." + lib::base64url_encode(R"({"exp":)" + exp + "}") + ".s";
        EXPECT_EQ(auth::id_fresh(s, clock->now_ms()), fresh) << exp;
    }
    // A token without exp has an unknown age and counts as stale, and so does a session with no id
    // token at all.
    auth::StoredSession no_exp;
    no_exp.id_token = "h." + lib::base64url_encode(R"({"email":"a@zel.app"})") + ".s";
    EXPECT_FALSE(auth::id_fresh(no_exp, clock->now_ms()));
    EXPECT_FALSE(auth::id_fresh(auth::StoredSession{}, clock->now_ms()));
}

TEST_F(SessionTest, RenewsExactlyAtTheSixtySecondBoundary) {
    // Time left is 61'000 - 999 = 60'001 ms, one more than the limit. As exp counts whole seconds,
    // this works out to the millisecond only if the clock stands on a whole second when the
    // session is stored.
    auto s = store_session(61);
    clock->advance(std::chrono::milliseconds(999)); // 60 001 ms left
    auto first = run(auth::refresh_session(app));
    ASSERT_TRUE(first);
    // What refresh_session hands out is the id token, not the access token. While it is fresh, the
    // stored one is returned without a request.
    EXPECT_EQ(*first, *s.id_token);
    EXPECT_EQ(token_posts(), 0u);

    clock->advance(std::chrono::milliseconds(1)); // 60 000 ms left
    auto second = run(auth::refresh_session(app));
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *s.id_token);
    EXPECT_EQ(token_posts(), 1u);
    auto req = fake->requests().back();
    // The match is exact, so an added field such as a client secret would fail it. Together with
    // the missing Authorization header it shows that the client names itself by client_id alone.
    EXPECT_THAT(req.form(), ElementsAre(Pair("client_id", "cliente-zel-teste"), Pair("grant_type", "refresh_token"),
                                        Pair("refresh_token", *s.refresh_token),
                                        Pair("scope", "openid profile offline_access")));
    EXPECT_FALSE(req.header("Authorization"));
    // The renewed session is stored and answered from memory afterwards.
    auto stored = auth::load_stored(app);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->id_token, *second);
    // The clock has moved 1'000 ms since the session was stored, so an expiry carried over from
    // the old session would be 1'000 ms too small here.
    EXPECT_EQ((*stored)->expires_at_ms, clock->now_ms() + 3'600'000);
}

TEST_F(SessionTest, TenConcurrentStaleRequestsMakeOneRenewal) {
    store_session(10);
    // A slow provider, so that every caller queues behind the one renewal.
    auto fresh = fake->issue_id_token("ana.souza@zel.app", 3600);
    fake->once("POST", "/entra/oauth2/v2.0/token",
               fake::Reply::json(200, R"({"access_token":"at-2","id_token":")" + fresh + R"("})")
                   .after(std::chrono::milliseconds(200)));
    std::vector<std::future<auth::AuthResult<std::string>>> calls;
    for (int i = 0; i < 10; ++i)
        calls.push_back(start(auth::refresh_session(app)));
    std::set<std::string> tokens;
    for (auto& c : calls) {
        auto r = c.get();
        ASSERT_TRUE(r);
        tokens.insert(*r);
    }
    // Ten results collapse into one set entry only if each caller got the new token. With a single
    // post, those that waited must have used the first caller's outcome instead of sending the
    // stale refresh token again.
    EXPECT_THAT(tokens, ElementsAre(fresh));
    EXPECT_EQ(token_posts(), 1u);
}

TEST_F(SessionTest, InvalidGrantEndsTheSessionOnceThenKeychain) {
    store_session(10);
    fake->once("POST", "/entra/oauth2/v2.0/token",
               fake::Reply::json(400, R"({"error":"invalid_grant","error_description":"AADSTS70008: expired"})"));
    std::vector<std::future<auth::AuthResult<std::string>>> calls;
    for (int i = 0; i < 3; ++i)
        calls.push_back(start(auth::refresh_session(app)));
    for (auto& c : calls) {
        auto r = c.get();
        ASSERT_FALSE(r);
        // The callers that waited get session_expired too. Had they read the keychain afresh after
        // the first one emptied it, they would have got "keychain", as the later call below does.
        EXPECT_EQ(r.error().code(), "session_expired");
    }
    EXPECT_TRUE(keys->items(service).empty());
    EXPECT_EQ(events->count("auth:session-expired"), 1u);
    EXPECT_EQ(events->sent().front().payload, "null");

    auto next = run(auth::refresh_session(app));
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().code(), "keychain");
    EXPECT_EQ(token_posts(), 1u);
}

TEST_F(SessionTest, RefusalsThatKeepTheSession) {
    struct Case {
        fake::Reply reply;
        std::string reason;
    };
    std::vector<Case> cases;
    // The reason keeps the provider's error name, the AADSTS code and the HTTP status, and drops
    // the rest of the description. A body that is not JSON gives erro_desconhecido, and a 200
    // without an access token is an invalid reply.
    cases.push_back({fake::Reply::json(400, R"({"error":"invalid_scope","error_description":"AADSTS70011: bad scope"})"),
                     "invalid_scope · AADSTS70011 (HTTP 400)"});
    cases.push_back({fake::Reply::text(503, "<html>fora</html>", "text/html"), "erro_desconhecido (HTTP 503)"});
    cases.push_back({fake::Reply::json(200, R"({"id_token":"x"})"), "resposta inválida do Entra"});
    // Lifetimes that no provider gives and that would overflow the expiry in milliseconds.
    for (auto lifetime : {"9223372036854775807", "9223372036854775", "-9223372036854775808", "-1", "316224001"})
        cases.push_back({fake::Reply::json(200, std::string(R"({"access_token":"a","expires_in":)") + lifetime + "}"),
                         "resposta inválida do Entra"});
    for (auto& c : cases) {
        // Each case stores a new stale session, so refresh_session has to go to the provider and
        // meet the reply queued for it. The last two lifetimes would fit in milliseconds, so they
        // are refused by a range rule and not by overflow alone.
        auto s = store_session(10);
        fake->once("POST", "/entra/oauth2/v2.0/token", c.reply);
        auto r = run(auth::refresh_session(app));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), auth::AuthError::refresh(c.reason));
        auto kept = auth::load_stored(app);
        ASSERT_TRUE(kept && *kept);
        EXPECT_EQ(**kept, s);
    }
    fake->once("POST", "/entra/oauth2/v2.0/token", fake::Reply::dropped());
    store_session(10);
    auto r = run(auth::refresh_session(app));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AuthErrorKind::Network);
    EXPECT_EQ(events->count("auth:session-expired"), 0u);
}

TEST_F(SessionTest, RenewalReplyWithOnlyAnAccessTokenKeepsTheOldTokens) {
    auto s = store_session(10);
    fake->once("POST", "/entra/oauth2/v2.0/token", fake::Reply::json(200, R"({"access_token":"at-novo"})"));
    auto r = run(auth::refresh_session(app));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, *s.id_token); // the old one, though stale
    auto stored = auth::load_stored(app);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->access_token, "at-novo");
    EXPECT_EQ((*stored)->refresh_token, s.refresh_token);
    EXPECT_EQ((*stored)->expires_at_ms, clock->now_ms() + 3'600'000);
}

TEST_F(SessionTest, StaleSessionWithoutRefreshTokenIsRemovedWithTheEvent) {
    // With nothing to renew from, the session ends without asking the provider, hence zero token
    // posts.
    store_session(10, /*with_refresh=*/false);
    auto r = run(auth::refresh_session(app));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AuthErrorKind::SessionExpired);
    EXPECT_TRUE(keys->items(service).empty());
    EXPECT_EQ(events->count("auth:session-expired"), 1u);
    EXPECT_EQ(token_posts(), 0u);
}

TEST_F(SessionTest, KeychainFailureDuringRenewalKeepsThePreviousSession) {
    auto s = store_session(10);
    // Only writing fails, so the provider has already answered when the error appears. The renewed
    // token is not handed out, because it could not be stored, and the old session must survive
    // the failed write whole.
    keys->fail(auth::MemoryKeychain::Op::Set);
    auto r = run(auth::refresh_session(app));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), AuthErrorKind::Keychain);
    keys->heal();
    auth::forget_cached_session(app);
    auto kept = auth::load_stored(app);
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(**kept, s);
    // The next request renews again with the refresh token that was kept.
    EXPECT_TRUE(run(auth::refresh_session(app)));
}

TEST_F(SessionTest, LogoutWaitsForARenewalInFlightAndWins) {
    store_session(10);
    fake->once("POST", "/entra/oauth2/v2.0/token",
               fake::Reply::json(200, R"({"access_token":"at","id_token":"h.e30.s","refresh_token":"rt"})")
                   .after(std::chrono::milliseconds(300)));
    auto renewal = start(auth::refresh_session(app));
    // Logout may start only once the renewal is under way; if it came first, the renewal would
    // find no session. The 300 ms delay keeps the reply pending meanwhile. A logout that did not
    // wait would be undone when the renewal saved its tokens.
    ASSERT_TRUE(eventually([&] { return token_posts() > 0; })); // the renewal is at the provider
    auto out = start(auth::logout(app));
    EXPECT_TRUE(renewal.get());
    EXPECT_TRUE(out.get());
    EXPECT_TRUE(keys->items(service).empty());
    auto now = auth::current_session(app);
    ASSERT_TRUE(now);
    EXPECT_FALSE(*now);
}

// The session, its keychain, its in-memory copy and its refresh lock belong to one
// application: another one in the same process shares none of them.
TEST_F(SessionTest, EachApplicationHasItsOwnSessionAndLock) {
    store_session(3600);
    // Reading the session here also gives this application a chance to fill its copy in memory, so
    // a copy shared by the process would show up in the other application below.
    ASSERT_TRUE(auth::current_session(app).value());

    TestApp second;
    auto other = second.app;
    auto other_keys = std::make_shared<auth::MemoryKeychain>();
    auth::set_keychain(other, other_keys);
    auto none = auth::current_session(other);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    // A renewal held in this application does not hold the other's logout.
    auto held = run(auth::lock_refresh(app));
    // The lock in held lasts to the end of the test, so a shared lock would block this logout for
    // good; the bounded wait turns that into a failure. The anchor has no piece behind it, and
    // logout still succeeds.
    other_keys->put(service, "entra-session", "1");
    auto out = second.start(auth::logout(other));
    ASSERT_EQ(out.wait_for(hang_limit(std::chrono::seconds(5))), std::future_status::ready);
    EXPECT_TRUE(out.get());
    EXPECT_TRUE(other_keys->items(service).empty());
    EXPECT_EQ(keys->items(service).size(), 2u);
}

TEST_F(SessionTest, AccountRuleComparesTheLowerCasedEnding) {
    struct Case {
        std::string email;
        bool allowed;
    };
    for (const auto& c : std::vector<Case>{{"ana@zel.app", true},
                                           {"ANA@ZEL.APP", true},
                                           {"@zel.app", true},
                                           {"ana@sub.zel.app", false},
                                           {"ana@zel.app.br", false},
                                           {"anazel.app", false},
                                           {"ÉLIO@ZEL.APP", true}})
        EXPECT_EQ(auth::is_allowed_domain(c.email), c.allowed) << c.email;
}

} // namespace
} // namespace zel::test
