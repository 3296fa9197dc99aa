#pragma once
// The command rows of the people directory: the search behind people pickers and a
// person's card.
#include "lib/command_row.hpp"

namespace zel::directory {

void add_commands(lib::CommandRows& rows);

} // namespace zel::directory
