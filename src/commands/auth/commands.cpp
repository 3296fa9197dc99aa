/*
 * Bridges the sign-in layer to the interface: a command awaits one operation, then turns its value
 * into JSON or its failure into a short code. Errors of the sign-in layer go through to_ui, which
 * logs the full text and hands back only the code; whoami adds its own codes for a failed backend
 * request. No state is kept here.
 */
#include "commands/auth/commands.hpp"

#include "auth/api.hpp"
#include "auth/login.hpp"
#include "auth/session.hpp"
#include "auth/settings.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"

namespace zel::commands::auth {

namespace za = zel::auth;

std::string to_ui(std::string_view action, za::AuthError error) {
    log::warn("auth", "auth falhou", {{"action", action}, {"error", error.message()}});
    return std::string(error.code());
}

boost::asio::awaitable<lib::Answer> login_microsoft(lib::Args) {
    auto session = co_await za::login();
    if (!session) co_return lib::fail(to_ui("login", session.error()));
    co_return lib::ok(json::to_value(*session));
}

boost::asio::awaitable<lib::Answer> current_session(lib::Args) {
    auto session = co_await lib::run_blocking([] { return za::current_session(); });
    if (!session) co_return lib::fail(to_ui("current_session", session.error()));
    // Two layers: the outer result tells whether the look-up failed, the inner value whether there
    // is a session. Having no session is a success with an empty answer.
    if (!*session) co_return lib::ok();
    co_return lib::ok(json::to_value(**session));
}

boost::asio::awaitable<lib::Answer> logout(lib::Args) {
    auto done = co_await za::logout();
    if (!done) co_return lib::fail(to_ui("logout", done.error()));
    co_return lib::ok();
}

boost::asio::awaitable<lib::Answer> whoami(lib::Args) {
    // 1-2. GET /me with the identity token (the request convention).
    za::api::Route route; // a named value: GCC 12 mishandles braced temporaries in co_await
    route.path = "/me";
    auto reply = co_await za::api::request_json(std::move(route));
    if (reply) co_return lib::ok(std::move(*reply)); // 6. the reply as it came
    const auto& e = reply.error();
    switch (e.kind) {
    // Relies on `auth` being set for this kind; it carries the sign-in error whose code is
    // answered.
    case za::api::Failure::NoToken: co_return lib::fail(to_ui("id_token", *e.auth));
    case za::api::Failure::Network: // 3. no reply
        log::warn("auth", "backend inacessível", {{"error", e.detail}});
        co_return lib::fail("network");
    case za::api::Failure::BadBody: // 5. not JSON
        log::warn("auth", "resposta ilegível de /api/v1/me", {{"error", e.detail}});
        co_return lib::fail("backend");
    // A 401 and a 500 both answer "backend"; only the log keeps the status apart.
    default: // 4. any refusal, 401 included: the session is left alone
        log::warn("auth", "backend recusou /api/v1/me", {{"status", e.status}});
        co_return lib::fail("backend");
    }
}

} // namespace zel::commands::auth
