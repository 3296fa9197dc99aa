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

struct Tabela {
    std::string_view nome;
    std::vector<std::string_view> colunas;
};

extern const std::vector<Tabela> TABELAS;

// Takes the next piece of a dump's text; false stops the export.
using Escrita = std::function<bool(std::string_view piece)>;
// Puts up to `buffer.size()` bytes of a dump's text in the buffer and answers how many: 0 at
// the end of the text, none when it cannot be read on (its owner knows why; the restore is
// then refused, even after a whole document).
using Leitura = std::function<std::optional<std::size_t>(std::span<char> buffer)>;
// A reading of the dump's text from its start. A restore may read the text twice: when the
// rows come before the column lists, those are read first.
using Abertura = std::function<Leitura()>;

// The most text one row of a dump may take (a plug-in value of 50 MiB, escaped), and the most
// the rest of the dump (format, version, column lists) may take.
inline constexpr std::size_t MAIOR_LINHA = 96u << 20;
inline constexpr std::size_t MAIOR_RESTO = 1u << 20;

// Why a restore from text failed: the store refused the dump or failed (`erro`), or the text
// is not one JSON document within the limits above (no `erro`).
struct FalhaDaRestauracao {
    std::optional<StorageError> erro;
};

} // namespace backup

class Backup : public virtual Database {
public:
    // The dump as one JSON value (held whole: for small stores and tests).
    Result<json::Value> export_backup();
    // The dump's compact JSON text, handed to `out` a piece at a time, all from one state of
    // the database. "storage_query" on a database failure, or when `out` stops the export.
    Result<void> export_backup_text(const backup::Escrita& out);

    // "invalid" (nothing changed) for a dump it refuses; "storage_query" when writing fails.
    Result<void> restore_backup(const json::Value& dump);
    // The same from the dump's text, read a piece at a time while the rows are written.
    zel::Result<void, backup::FalhaDaRestauracao> restore_backup_text(const backup::Abertura& abrir);

protected:
    Backup() = default;
};

} // namespace zel::storage
