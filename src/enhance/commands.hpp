#pragma once
// The command rows of note enhancement.
#include "lib/command_row.hpp"

namespace zel::enhance {

void add_commands(lib::CommandRows& rows);

} // namespace zel::enhance
