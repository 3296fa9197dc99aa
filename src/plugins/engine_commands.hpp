#pragma once
// The commands of plug-in engines: opening one, sending it a line, closing one or all of an
// owner's; with the event "plugin-motor".
#include "lib/command_row.hpp"

namespace zel::plugins::engine_processes {

void add_commands(lib::CommandRows& rows);

} // namespace zel::plugins::engine_processes
