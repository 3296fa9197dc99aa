#pragma once
// The command rows of the shared note: following it, sending its updates, its server copy and
// the open note screen.
#include "lib/command_row.hpp"

namespace zel::shared_note {

void add_commands(lib::CommandRows& rows);

} // namespace zel::shared_note
