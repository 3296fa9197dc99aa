// Command bodies of sign-in and the session.
#include "auth/commands.hpp"

#include "auth/events.hpp"
#include "auth/login.hpp"
#include "auth/session.hpp"
#include "auth/types.hpp"
#include "backend/api.hpp"
#include "lib/command.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"

namespace zel::auth {

namespace {

using boost::asio::awaitable;
using lib::ErrorCode;
using lib::Outcome;
using Answer = Outcome<void>;

// Logs warn "auth falhou" with the action and the error's text; answers the error's code.
ErrorCode to_ui(std::string_view action, std::string_view message, std::string_view code) {
    log::warn("auth", "auth falhou", {{"action", action}, {"error", message}});
    return lib::fail(std::string(code));
}
ErrorCode to_ui(std::string_view action, const AuthError& error) {
    return to_ui(action, error.message(), error.code());
}


awaitable<Outcome<Session>> login_microsoft(lib::AppHandle app) {
    auto session = co_await login(std::move(app));
    // By hand: logged under the action's name before it becomes the interface's code.
    if (!session) co_return to_ui("login", session.error());
    co_return std::move(*session);
}

awaitable<Outcome<std::optional<Session>>> current_session_command(lib::AppHandle app) {
    auto session = co_await lib::run_blocking([&app] { return current_session(app); });
    // By hand: logged under the action's name before it becomes the interface's code.
    if (!session) co_return to_ui("current_session", session.error());
    co_return std::move(*session);
}

awaitable<Answer> logout_command(lib::AppHandle app) {
    auto done = co_await logout(std::move(app));
    // By hand: logged under the action's name before it becomes the interface's code.
    if (!done) co_return to_ui("logout", done.error());
    co_return Answer{};
}

constexpr backend::api::ProblemCodes me_problems{
    .area = "auth",
    .no_token = {"id_token"},
    .unauthorized = {"backend", "backend recusou /api/v1/me"},
    .unreachable = {"network", "backend inacessível"},
    .outdated = {"backend", "backend recusou /api/v1/me"},
    .unreadable = {"backend", "resposta ilegível de /api/v1/me"},
    .refused = {"backend", "backend recusou /api/v1/me"},
    .server_codes = false,
};

awaitable<Outcome<lib::Sent<Whoami>>> whoami(lib::AppHandle app) {
    // 1-2. GET /me with the identity token (the request convention).
    backend::api::Route route; // a named value: GCC 12 mishandles braced temporaries in co_await
    route.path = "/me";
    auto reply = co_await backend::api::request_json(app, std::move(route));
    if (reply) co_return lib::Sent<Whoami>{std::move(*reply)}; // 6. the JSON value as it came
    // 3-5. No token: the sign-in's own code. Otherwise the session is left alone, whatever
    // the backend said (401 included).
    const auto& e = reply.error();
    if (e.kind == backend::api::Failure::NoToken) co_return to_ui("id_token", e.auth->message, e.auth->code);
    co_return lib::fail(backend::api::answer(backend::api::classify(e), me_problems));
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&current_session_command>("current_session", async, lib::Area::Accounts));
    rows.add(command<&login_microsoft>("login_microsoft", async, lib::Area::Accounts));
    rows.add(command<&logout_command>("logout", async, lib::Area::Accounts));
    rows.add(command<&whoami>("whoami", async, lib::Area::Accounts));
    rows.add_event(lib::event_row(session_expired));
}

} // namespace zel::auth
