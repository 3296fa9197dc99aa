#include "local_boards/local_boards.hpp"

#include <algorithm>

namespace zel::local_boards {

std::string_view error_code(storage::StorageError error) {
    // The store's own codes: these commands answer them as they are.
    return storage::code(error);
}

bool board_id_ok(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool owner_kind_ok(std::string_view kind) { return kind == "notes" || kind == "shared" || kind == "notebook"; }

} // namespace zel::local_boards
