#pragma once
// What plug-ins keep here: their key-value data, and the notebook notes they created or
// were allowed to read.
#include "storage/database.hpp"
#include "storage/documents.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {

class PluginData : public virtual Database {
public:
    Result<std::optional<std::string>> read_plugin_data(std::string_view plugin, std::string_view key);
    // False (nothing written) when the value would pass the plug-in's byte or key limit.
    Result<bool> write_plugin_data(std::string_view plugin, std::string_view key, std::string_view value,
                                   std::uint64_t byte_limit, std::uint64_t key_limit);
    Result<void> delete_plugin_data(std::string_view plugin, std::string_view key);
    Result<std::vector<std::string>> list_plugin_data(std::string_view plugin, std::string_view prefix);
    Result<std::optional<NotebookNote>> read_plugin_note(std::string_view plugin, std::string_view note_id);
    Result<SavedNote> save_plugin_note(std::string_view plugin, const std::vector<std::string>& path,
                                       std::string_view title, std::string_view text,
                                         const std::optional<std::string>& note_id, std::string_view new_id,
                                         const std::function<std::string()>& new_folder_id);
    Result<std::vector<GrantedNote>> grant_plugin_notes(std::string_view plugin,
                                                           const std::vector<std::string>& note_ids);

protected:
    PluginData() = default;
};

} // namespace zel::storage
