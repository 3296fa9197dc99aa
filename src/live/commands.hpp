#pragma once
// The command rows of live rooms: the running rooms, the room a recording streams to, the
// agreement with the rooms, and the creation of a meeting.
#include "lib/command_row.hpp"

namespace zel::live {

void add_commands(lib::CommandRows& rows);

} // namespace zel::live
