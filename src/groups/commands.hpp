#pragma once
// The command rows of meeting groups and of the server's meeting lists: reads, edits, the
// local marks of server lists and the import of a server meeting.
#include "lib/command_row.hpp"

namespace zel::groups {

void add_commands(lib::CommandRows& rows);

} // namespace zel::groups
