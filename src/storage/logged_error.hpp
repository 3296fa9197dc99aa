#pragma once
// A feature's own error for the store's failures: it converts from `StorageError`, logging the
// failure once, under the feature's target and with its sentence, and answers the feature's code;
// a refusal of the feature's own (its input, say) is kept as it is. So a feature's operation
// propagates a store call with ZEL_TRY alone:
//
//   struct DataStore {                       // the feature's site: where and how it is logged
//       static constexpr std::string_view target = "plugins";
//       static constexpr std::string_view message = "os dados do plugin não responderam";
//       static std::string_view code(StorageError) { return "interno"; }
//   };
//   zel::Result<std::vector<std::string>, LoggedError<DataStore>> keys(Store& store) {
//       ZEL_TRY(auto keys, store.list_plugin_data(plugin, prefix));
//       return keys;
//   }
#include "lib/command_row.hpp"
#include "lib/log.hpp"
#include "storage/error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zel::storage {

template <class Site>
class LoggedError {
public:
    LoggedError() = default; // what `error()` of a successful result answers
    LoggedError(StorageError error) : code_(lib::fail(std::string(Site::code(error)))), cause_(error) { // NOLINT
        log::warn(Site::target, Site::message, {{"error", text(error)}});
    }
    LoggedError(lib::ErrorCode refusal) : code_(std::move(refusal)) {} // NOLINT: the feature's own code

    // The store's failure behind it, if it came from the store.
    std::optional<StorageError> cause() const { return cause_; }
    std::string_view code() const { return code_.code(); }
    friend std::string_view command_code(const LoggedError& e) { return e.code(); }

private:
    lib::ErrorCode code_;
    std::optional<StorageError> cause_;
};

} // namespace zel::storage
