#pragma once
// The document viewer's commands: `viewer_open`, `viewer_move` and `viewer_close`.
#include "lib/command_row.hpp"

namespace zel::viewer {

void add_commands(lib::CommandRows& rows);

} // namespace zel::viewer
