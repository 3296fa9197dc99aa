#pragma once
// The command rows of meeting recaps.
#include "lib/command_row.hpp"

namespace zel::recap {

void add_commands(lib::CommandRows& rows);

} // namespace zel::recap
