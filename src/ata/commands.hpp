#pragma once
// The command rows of the minutes and their events.
#include "lib/command_row.hpp"

namespace zel::ata {

void add_commands(lib::CommandRows& rows);

} // namespace zel::ata
