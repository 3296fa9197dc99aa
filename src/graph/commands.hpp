#pragma once
// The command row of the calendar.
#include "lib/command_row.hpp"

namespace zel::graph {

void add_commands(lib::CommandRows& rows);

} // namespace zel::graph
