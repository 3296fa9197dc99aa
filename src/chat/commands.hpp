#pragma once
// The chats' command rows: their tree, the reply to a message, their stored messages and
// images, the search over them, and reading an attached document.
#include "lib/command_row.hpp"

#include <string>
#include <vector>

namespace zel::chat {

void add_commands(lib::CommandRows& rows);

// The search kinds a message may ask for: only "notes", "shared", "notebook" and
// "transcript" stay, in their order, duplicates kept.
std::vector<std::string> search_sources(std::vector<std::string> kinds);

} // namespace zel::chat
