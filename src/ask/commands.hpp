#pragma once
// The command rows of questions about a meeting.
#include "lib/command_row.hpp"

namespace zel::ask {

void add_commands(lib::CommandRows& rows);

} // namespace zel::ask
