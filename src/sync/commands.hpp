#pragma once
// The command rows of the sync module.
#include "lib/command_row.hpp"

namespace zel::sync {

void add_commands(lib::CommandRows& rows);

} // namespace zel::sync
