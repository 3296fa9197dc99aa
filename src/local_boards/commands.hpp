#pragma once
// The local boards' commands: `whiteboard_get`, `whiteboard_save`, `kanban_get`,
// `kanban_save` and `whiteboard_snapshot_save`.
#include "lib/command_row.hpp"

namespace zel::local_boards {

void add_commands(lib::CommandRows& rows);

} // namespace zel::local_boards
