#pragma once
// The command rows of meeting types: the mirror, its edits and the classification of a meeting.
#include "lib/command_row.hpp"

namespace zel::meeting_types {

void add_commands(lib::CommandRows& rows);

} // namespace zel::meeting_types
