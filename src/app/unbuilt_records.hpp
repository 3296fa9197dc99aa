#pragma once
// Argument records of commands whose feature module is not built yet. Each is read
// as an object with its camelCase keys or as an array of its fields in declared order. When a
// feature module declares its own record in its `types` file, its row in the command table
// switches to that type and the record here goes away.
#include "domain/json/describe.hpp"
#include "domain/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zel::app::records {

using JsonValue = nlohmann::ordered_json;

} // namespace zel::app::records
