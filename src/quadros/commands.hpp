#pragma once
// The boards relay's command: `board_api`.
#include "lib/command_row.hpp"

namespace zel::quadros {

void add_commands(lib::CommandRows& rows);

} // namespace zel::quadros
