#pragma once
// The command rows of the application itself.
#include "lib/command_row.hpp"

namespace zel::shell {

void add_commands(lib::CommandRows& rows);

} // namespace zel::shell
