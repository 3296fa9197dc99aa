#pragma once
// The boards relay's command: `board_api`.
#include "lib/command_row.hpp"

namespace zel::boards {

void add_commands(lib::CommandRows& rows);

} // namespace zel::boards
