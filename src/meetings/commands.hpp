#pragma once
// The command rows of the meeting catalogue: listing and lookups, the live room's lookups and
// costs, editing, joining a live meeting locally, presence and the note's local state,
// deletion, search and project statistics, and the recap card.
#include "lib/command_row.hpp"

namespace zel::meetings {

void add_commands(lib::CommandRows& rows);

} // namespace zel::meetings
