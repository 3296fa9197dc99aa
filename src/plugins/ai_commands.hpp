#pragma once
// The commands of plug-in AI sessions: the agent list, opening a session and stopping one or
// all of an owner's; with the event "plugin-ia".
#include "lib/command_row.hpp"

namespace zel::plugins::ai {

void add_commands(lib::CommandRows& rows);

} // namespace zel::plugins::ai
