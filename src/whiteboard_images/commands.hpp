#pragma once
// The image commands: a board's and a meeting room's files on the server (`board_file_*`,
// `meeting_lousa_file_*`) and the images kept on this machine (`whiteboard_file_*`).
#include "lib/command_row.hpp"

namespace zel::whiteboard_images {

void add_commands(lib::CommandRows& rows);

} // namespace zel::whiteboard_images
