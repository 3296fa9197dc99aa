#pragma once
// What plug-ins keep here: their key-value data, and the notebook notes they created or
// were allowed to read.
#include "storage/database.hpp"
#include "storage/documentos.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {

class PluginData : public virtual Database {
public:
    Result<std::optional<std::string>> plugin_dados_ler(std::string_view plugin, std::string_view chave);
    // False (nothing written) when the value would pass the plug-in's byte or key limit.
    Result<bool> plugin_dados_gravar(std::string_view plugin, std::string_view chave, std::string_view valor,
                                     std::uint64_t limite_bytes, std::uint64_t limite_chaves);
    Result<void> plugin_dados_apagar(std::string_view plugin, std::string_view chave);
    Result<std::vector<std::string>> plugin_dados_listar(std::string_view plugin, std::string_view prefixo);
    Result<std::optional<NotebookNote>> plugin_nota_ler(std::string_view plugin, std::string_view nota_id);
    Result<NotaSalva> plugin_nota_salvar(std::string_view plugin, const std::vector<std::string>& caminho,
                                         std::string_view titulo, std::string_view texto,
                                         const std::optional<std::string>& nota_id, std::string_view id_nova,
                                         const std::function<std::string()>& nova_pasta_id);
    Result<std::vector<NotaConcedida>> plugin_nota_conceder(std::string_view plugin,
                                                           const std::vector<std::string>& notas);

protected:
    PluginData() = default;
};

} // namespace zel::storage
