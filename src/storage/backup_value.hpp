#pragma once
// How one cell of a backup dump crosses between SQLite and JSON. Blobs travel as
// {"$b64": standard base64 with "=" padding}; every value the program writes reads back
// to the same SQLite value.
#include "domain/json/describe.hpp"
#include "storage/error.hpp"
#include "storage/sqlite.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel::storage::backup {

// NULL → null, INTEGER → integer, REAL → number (null when not finite), TEXT → string
// (invalid UTF-8 replaced by U+FFFD), BLOB → {"$b64": …}. Cannot fail.
json::Value cell_to_json(const Value& value);

// The value to bind when a dump is restored; `StorageError::Invalid` for an array, an
// object without "$b64", or a "$b64" that is not a string of strict padded base64
// (lib/base64.hpp).
Result<Value> cell_from_json(const json::Value& cell);

// The text `json::write` gives for `cell_to_json` of column `col` of the row `st` stands
// on, appended to `out` without building the JSON value (for dumps written a piece at a time).
void append_cell_json(std::string& out, const Statement& st, int col);

} // namespace zel::storage::backup
