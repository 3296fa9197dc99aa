#pragma once
// The command rows of the minutes and their events.
#include "lib/command_row.hpp"

namespace zel::minutes {

void add_commands(lib::CommandRows& rows);

} // namespace zel::minutes
