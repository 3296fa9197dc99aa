#pragma once
// The command rows of backups.
#include "lib/command_row.hpp"

namespace zel::backup {

void add_commands(lib::CommandRows& rows);

} // namespace zel::backup
