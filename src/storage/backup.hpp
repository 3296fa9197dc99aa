#pragma once
// The tables a backup carries: those that exist only on this machine, in restore order,
// each with every one of its columns. `Store::export_backup` / `Store::restore_backup`
// turn them into the table dump and back.
#include <string_view>
#include <vector>

namespace zel::storage::backup {

struct Tabela {
    std::string_view nome;
    std::vector<std::string_view> colunas;
};

extern const std::vector<Tabela> TABELAS;

} // namespace zel::storage::backup
