#pragma once
// The folder tree of the server's boards, kept only on this machine: `board_folders`,
// `board_folder_create`, `board_folder_rename`, `board_folder_move`, `board_folder_delete` and
// `board_move`. Every successful change sends "boards:folders-changed" once, after the store
// answered; nothing is sent after a failure.
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zel::local_boards {

// The most characters (Unicode scalar values) a board folder name keeps.
inline constexpr std::size_t max_folder_name_chars = 300;
// The most bytes a board id placed in a folder may have, once trimmed.
inline constexpr std::size_t max_placed_board_id_bytes = 128;

// The trimmed board id when it is 1 to 128 bytes, else nothing.
std::optional<std::string> placed_board_id(std::string_view id);

// Sends "boards:folders-changed" (payload null) to every window; a failed send is ignored.
void notify_folders(const lib::AppHandle& app);

void add_folder_commands(lib::CommandRows& rows);

} // namespace zel::local_boards
