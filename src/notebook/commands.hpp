#pragma once
// The notebook's command rows: its tree, its notes and folders, its search and the indexes of
// the notes and boards that meetings hold.
#include "lib/command_row.hpp"

namespace zel::notebook {

void add_commands(lib::CommandRows& rows);

} // namespace zel::notebook
