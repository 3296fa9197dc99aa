#pragma once
// Shared set-up of the sign-in and session tests: the test's application (virtual clock,
// recorded events), a fake backend on the same clock and an in-memory keychain, all fresh for
// each test.
#include "auth/keychain.hpp"
#include "auth/session.hpp"
#include "auth/settings.hpp"
#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "fake_backend/fake_backend.hpp"
#include "support/app.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace zel::test {

inline constexpr std::string_view service = config::app_identifier;

class AuthFixture : public AppFixture {
protected:
    using AppFixture::AppFixture;
    void SetUp() override {
        backend::set_loopback_http_allowed(true);
        fake = std::make_unique<fake::FakeBackend>();
        fake->use_clock(clock);
        auto ctx = config::build_context();
        ctx.app.backend_url = fake->url();
        config::install_context(ctx);
        keys = std::make_shared<auth::MemoryKeychain>();
        auth::set_keychain(app, keys);
        auth::set_allowed_domain("zel.app");
        auth::set_provider_url(fake->url());
        auth::install(app); // the session's state and identity tokens, for this test's app
    }

    // The application ends while the fake backend still answers.
    void TearDown() override { end(); }

    // A stored session for the seeded user whose id token has `id_life_s` seconds left.
    auth::StoredSession store_session(std::int64_t id_life_s, bool with_refresh = true) {
        auth::StoredSession s;
        s.access_token = "at-inicial";
        if (with_refresh) s.refresh_token = fake->issue_refresh_token("ana.souza@zel.app");
        s.id_token = fake->issue_id_token("ana.souza@zel.app", id_life_s);
        s.expires_at_ms = clock->now_ms() + 3'600'000;
        s.name = "Ana Souza";
        s.email = "ana.souza@zel.app";
        keys->put(service, "entra-session", "1");
        keys->put(service, "entra-session.0", auth::stored_text(s));
        auth::forget_cached_session(app);
        return s;
    }

    std::size_t token_posts() const { return fake->count("POST", "/entra/oauth2/v2.0/token"); }

    std::unique_ptr<fake::FakeBackend> fake;
    std::shared_ptr<auth::MemoryKeychain> keys;
};

} // namespace zel::test
