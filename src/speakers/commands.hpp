#pragma once
// The command rows of a meeting's people: attendance, guests, and which voice is whose.
#include "lib/command_row.hpp"

namespace zel::speakers {

void add_commands(lib::CommandRows& rows);

} // namespace zel::speakers
