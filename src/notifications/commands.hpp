#pragma once
// The command rows of native notifications.
#include "lib/command_row.hpp"

namespace zel::notifications {

void add_commands(lib::CommandRows& rows);

} // namespace zel::notifications
