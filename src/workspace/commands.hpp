#pragma once
// The command row of the workspace mirror (rows.cpp).
#include "lib/command_row.hpp"

namespace zel::workspace {

void add_commands(lib::CommandRows& rows);

} // namespace zel::workspace
