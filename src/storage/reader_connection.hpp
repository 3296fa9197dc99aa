#pragma once
// Opens a connection to `file` as the store opens each of its readers, with what it sets on
// them (page cache, read-only, the functions its statements call); nothing when it cannot be
// opened or set. A benchmark's bare connection is made the same way, so that what remains
// between the two is the store's own cost. Closed with `sqlite3_close_v2`.
//
//   sqlite3* db = storage::open_as_reader(dir / "zel.db");
#include <filesystem>

struct sqlite3;

namespace zel::storage {

sqlite3* open_as_reader(const std::filesystem::path& file);

} // namespace zel::storage
