#pragma once
// The whiteboards and kanbans that live in this machine's notes: their limits, and the codes
// their commands answer for a failure of the store.
#include "storage/error.hpp"

#include <cstddef>
#include <string_view>

namespace zel::local_boards {

// The store's failure as these commands answer it: "storage_open", "storage_query",
// "not_found" or "invalid".
std::string_view error_code(storage::StorageError error);

inline constexpr std::size_t max_elements_bytes = 20'971'520;    // a whiteboard's elements text
inline constexpr std::size_t max_kanban_bytes = 20'971'520;      // a kanban's decoded state
inline constexpr std::size_t max_owner_id_bytes = 100;           // a snapshot's owner id
inline constexpr std::size_t max_snapshot_text_bytes = 200'000;  // a snapshot's text
inline constexpr std::size_t max_picture_bytes = 8'388'608;      // a snapshot's decoded picture

// 1 to 64 ASCII letters and digits.
bool board_id_ok(std::string_view id);
// "notes", "shared" or "notebook", exactly.
bool owner_kind_ok(std::string_view kind);

} // namespace zel::local_boards
