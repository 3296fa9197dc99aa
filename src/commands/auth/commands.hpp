#pragma once
// Command bodies of sign-in and the session: `login_microsoft`, `current_session`,
// `logout` and `whoami`.
#include "auth/error.hpp"
#include "lib/commands.hpp"

#include <string>
#include <string_view>

namespace zel::commands::auth {

// Logs warn "auth falhou" with the action and the error's text; answers the error's code.
std::string to_ui(std::string_view action, zel::auth::AuthError error);

boost::asio::awaitable<lib::Answer> login_microsoft(lib::Args args);
boost::asio::awaitable<lib::Answer> current_session(lib::Args args);
boost::asio::awaitable<lib::Answer> logout(lib::Args args);
boost::asio::awaitable<lib::Answer> whoami(lib::Args args);

} // namespace zel::commands::auth
