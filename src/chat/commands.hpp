#pragma once
// The chats' command rows (the reply aside): their tree, their stored messages and images, the
// search over them, and reading an attached document.
#include "lib/command_row.hpp"

namespace zel::chat {

void add_commands(lib::CommandRows& rows);

} // namespace zel::chat
