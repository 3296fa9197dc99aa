#pragma once
// The command rows of the floating windows.
#include "lib/command_row.hpp"

namespace zel::overlay {

void add_commands(lib::CommandRows& rows);

} // namespace zel::overlay
