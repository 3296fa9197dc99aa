#pragma once
// A signed-in application against a fake backend, for the benchmarks that send requests: the
// build's backend is the fake, and the seeded user's session (valid for a day) is in an
// in-memory keychain.
#include "auth/keychain.hpp"
#include "auth/session.hpp"
#include "auth/settings.hpp"
#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "fake_backend/fake_backend.hpp"
#include "lib/app_handle.hpp"
#include "lib/clock.hpp"

#include <memory>

namespace zel::bench {

inline void sign_in(lib::AppHandle& app, fake::FakeBackend& fake) {
    backend::set_loopback_http_allowed(true);
    auto ctx = config::build_context();
    ctx.app.backend_url = fake.url();
    config::install_context(ctx);
    auth::install(app);
    auto keys = std::make_shared<auth::MemoryKeychain>();
    auth::set_keychain(app, keys);
    auth::set_allowed_domain("zel.app");
    auth::set_provider_url(fake.url());
    auth::StoredSession s;
    s.access_token = "at";
    s.refresh_token = fake.issue_refresh_token("ana.souza@zel.app");
    s.id_token = fake.issue_id_token("ana.souza@zel.app", 24 * 3600);
    s.expires_at_ms = app.clock().now_ms() + 24 * 3'600'000LL;
    s.name = "Ana Souza";
    s.email = "ana.souza@zel.app";
    keys->put(config::app_identifier, "entra-session", "1");
    keys->put(config::app_identifier, "entra-session.0", auth::stored_text(s));
}

} // namespace zel::bench
