#pragma once
// The backup table dump: the tables that exist only on this machine, in restore order,
// each with every one of its columns, turned into the dump and back.
//
// A dump may be far larger than memory should hold (a million notes and messages), so its
// text is written and read a piece at a time: `export_backup_text` hands the compact JSON
// text to a writer in pieces from one read of the database, and `restore_backup_text` reads
// it in pieces, row by row, inside the restore's one transaction. The whole-value forms are
// the same work on a text held in memory.
#include "domain/json/describe.hpp"
#include "storage/database.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zel::storage {

namespace backup {

struct Table {
    std::string_view name;
    std::vector<std::string_view> columns;
};

extern const std::vector<Table> TABLES;

// Takes the next piece of a dump's text; false stops the export.
using Writer = std::function<bool(std::string_view piece)>;
// Puts up to `buffer.size()` bytes of a dump's text in the buffer and answers how many: 0 at
// the end of the text, none when it cannot be read on (its owner knows why; the restore is
// then refused, even after a whole document).
using Reader = std::function<std::optional<std::size_t>(std::span<char> buffer)>;
// A reading of the dump's text from its start. A restore may read the text twice: when the
// rows come before the column lists, those are read first.
using Opener = std::function<Reader()>;

// The most text one row of a dump may take (a plug-in value of 50 MiB, escaped), and the most
// the rest of the dump (format, version, column lists) may take.
inline constexpr std::size_t MAX_ROW_TEXT = 96u << 20;
inline constexpr std::size_t MAX_REST_TEXT = 1u << 20;

// Why a restore from text failed: the store refused the dump or failed (`error`), or the text
// is not one JSON document within the limits above (no `error`).
struct RestoreFailure {
    std::optional<StorageError> error;
};

} // namespace backup

class Backup : public virtual Database {
public:
    // The dump as one JSON value (held whole: for small stores and tests).
    Result<json::Value> export_backup();
    // The dump's compact JSON text, handed to `out` a piece at a time, all from one state of
    // the database. "storage_query" on a database failure, or when `out` stops the export.
    Result<void> export_backup_text(const backup::Writer& out);

    // "invalid" (nothing changed) for a dump it refuses; "storage_query" when writing fails.
    Result<void> restore_backup(const json::Value& dump);
    // The same from the dump's text, read a piece at a time while the rows are written.
    zel::Result<void, backup::RestoreFailure> restore_backup_text(const backup::Opener& open);

protected:
    Backup() = default;
};

} // namespace zel::storage
