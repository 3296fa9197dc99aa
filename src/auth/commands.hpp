#pragma once
// The command rows of sign-in and the session: `login_microsoft`, `current_session`,
// `logout` and `whoami`.
#include "lib/command_row.hpp"

namespace zel::auth {

void add_commands(lib::CommandRows& rows);

} // namespace zel::auth
