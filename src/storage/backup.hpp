#pragma once
// The backup table dump: the tables that exist only on this machine, in restore order,
// each with every one of its columns, turned into the dump and back.
#include "domain/json/describe.hpp"
#include "storage/database.hpp"

#include <string_view>
#include <vector>

namespace zel::storage {

namespace backup {

struct Tabela {
    std::string_view nome;
    std::vector<std::string_view> colunas;
};

extern const std::vector<Tabela> TABELAS;

} // namespace backup

class Backup : public virtual Database {
public:
    Result<json::Value> export_backup();
    // "invalid" (nothing changed) for a dump it refuses; "storage_query" when writing fails.
    Result<void> restore_backup(const json::Value& dump);

protected:
    Backup() = default;
};

} // namespace zel::storage
