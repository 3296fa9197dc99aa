#pragma once
// The command rows of the copilot.
#include "lib/command_row.hpp"

namespace zel::copilot {

void add_commands(lib::CommandRows& rows);

} // namespace zel::copilot
