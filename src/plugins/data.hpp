#pragma once
// Each plug-in's own key-value data in the local store: keys and prefixes checked, values
// kept as compact JSON text (object members in ascending byte order of their names), and the
// plug-in's byte and key limits applied by the store in the write's own transaction.
//
//   ZEL_TRY(auto value, plugins::data::read_plugin_data(store, id, "perfil/tema"));   // none: not stored
//
// The plug-in id has been checked by the caller; a store failure is logged once, where it
// converts to `DataError`, and answered "interno".
#include "lib/command_row.hpp"
#include "storage/logged_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::plugins::data {

inline constexpr std::size_t MAX_VALUE = 1'048'576;
inline constexpr std::uint64_t MAX_BYTES = 52'428'800;
inline constexpr std::uint64_t MAX_KEYS = 10'000;

// Where the store's failures of the plug-ins' data are logged, and what they answer.
struct DataStore {
    static constexpr std::string_view target = "plugins";
    static constexpr std::string_view message = "os dados do plugin não responderam";
    static std::string_view code(storage::StorageError) { return "interno"; }
};
using DataError = storage::LoggedError<DataStore>;
template <class T>
using DataResult = zel::Result<T, DataError>;

// 1 to 200 bytes of "/"-separated non-empty segments of ASCII letters, digits, "-", ".",
// ":" and "_".
bool valid_key(std::string_view key);
// 0 to 200 bytes of the key alphabet and "/".
bool valid_prefix(std::string_view prefix);
// The stored text of a value: compact, members in ascending byte order of their names.
std::string value_text(const lib::Json& value);

DataResult<std::optional<lib::Json>> read_plugin_data(storage::Store& store, std::string_view plugin, std::string_view key);
// "parametro_invalido" for a bad key, a null value or a text over 1 MiB; "sem_espaco" when the
// plug-in's limits would be passed (nothing changes).
DataResult<void> write_plugin_data(storage::Store& store, std::string_view plugin, std::string_view key, const lib::Json& value);
DataResult<void> delete_plugin_data(storage::Store& store, std::string_view plugin, std::string_view key);
DataResult<std::vector<std::string>> list_plugin_data(storage::Store& store, std::string_view plugin, std::string_view prefix);

} // namespace zel::plugins::data
