/*
 * Maps one cell between its SQLite type and its JSON form, leaving base64 to the shared library.
 * Export has two routes, straight to text from a statement's current row or through a JSON value,
 * and a change to the mapping in one must be made in the other. Import goes by the JSON type
 * alone, as no column type is passed in.
 */
#include "storage/backup_value.hpp"

#include "lib/base64.hpp"
#include "storage/text.hpp"

#include "domain/json/strict.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace zel::storage::backup {

void append_cell_json(std::string& out, const Statement& st, int col) {
    switch (st.type(col)) {
    case SQLITE_INTEGER: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, st.int64(col)).ptr;
        out.append(digits, end);
        return;
    }
    case SQLITE_FLOAT: {
        const double d = st.real(col);
        // Going through `json::write` gives the number the same spelling as in the whole-value
        // form. JSON has no infinity or NaN, so those become null.
        out += std::isfinite(d) ? json::write(json::Value(d)) : std::string("null");
        return;
    }
    case SQLITE_TEXT: {
        const auto text = st.text_view(col);
        // Text that passes the check is written from the view; a repaired string is made only for
        // the rest.
        if (is_valid_utf8(text)) {
            json::write_string(out, text);
        } else {
            json::write_string(out, valid_utf8(text));
        }
        return;
    }
    case SQLITE_BLOB:
        out += R"({"$b64":")";
        lib::base64_append(out, st.blob_view(col));
        out += "\"}";
        return;
    default: out += "null"; return;
    }
}

json::Value cell_to_json(const Value& value) {
    return std::visit(
        [](const auto& x) -> json::Value {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<X, std::int64_t>) {
                return x;
            } else if constexpr (std::is_same_v<X, double>) {
                if (!std::isfinite(x)) return nullptr;
                return x;
            } else if constexpr (std::is_same_v<X, std::string>) {
                return valid_utf8(x);
            } else {
                // Reached by the one alternative not tested above, the blob. The wrapping object
                // is what tells a blob from a text when the cell is read back.
                json::Value obj = json::Value::object();
                obj["$b64"] = lib::base64_encode(x);
                return obj;
            }
        },
        value.v);
}

Result<Value> cell_from_json(const json::Value& cell) {
    switch (cell.type()) {
    case json::Value::value_t::null: return Value();
    // Neither export route writes booleans; one found in a dump is bound as the integer 1 or 0.
    case json::Value::value_t::boolean: return Value(static_cast<std::int64_t>(cell.get<bool>() ? 1 : 0));
    case json::Value::value_t::number_integer: return Value(cell.get<std::int64_t>());
    case json::Value::value_t::number_unsigned: {
        const auto u = cell.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Value(static_cast<std::int64_t>(u));
        }
        // Above the signed 64-bit range only a double can hold the value, and it may round:
        // 18446744073709551615 becomes 18446744073709551616.
        return Value(static_cast<double>(u));
    }
    case json::Value::value_t::number_float: return Value(cell.get<double>());
    case json::Value::value_t::string: return Value(cell.get<std::string>());
    case json::Value::value_t::object: {
        auto it = cell.find("$b64");
        // Only "$b64" is looked at; other keys in the object are ignored.
        if (it == cell.end() || !it->is_string()) return StorageError::Invalid;
        auto bytes = lib::base64_decode(it->get_ref<const std::string&>());
        if (!bytes) return StorageError::Invalid;
        return Value(std::move(*bytes));
    }
    default: return StorageError::Invalid; // arrays, binary
    }
}

} // namespace zel::storage::backup
