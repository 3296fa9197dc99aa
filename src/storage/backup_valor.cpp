/*
 * Turns single SQLite cells into JSON and back for the dump, and does the base64 that blobs need.
 * There are two ways out: one appends text straight from the row a statement stands on, the other
 * builds a JSON value from a `Value`, and both follow the same mapping of types. The way back
 * starts from a parsed JSON cell and either gives a `Value` to bind or refuses it as invalid.
 * Encoder and decoder share one alphabet, so they cannot drift apart.
 */
#include "storage/backup_valor.hpp"

#include "storage/texto.hpp"

#include "domain/json/strict.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace zel::storage::backup {

namespace {

constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time from the alphabet: 'A' maps to 0, '/' to 63, and a byte outside the
// alphabet to -1, which is how the decoder spots it.
constexpr std::array<int, 256> tabela_inversa() {
    std::array<int, 256> t{};
    for (auto& x : t) x = -1;
    // Stops at 64 so that the string's closing NUL does not become a valid character.
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALFABETO[i])] = i;
    return t;
}
constexpr auto INVERSA = tabela_inversa();

} // namespace

std::string base64_codificar(std::span<const std::uint8_t> bytes) {
    std::string out;
    base64_acrescentar(out, bytes);
    return out;
}

void base64_acrescentar(std::string& out, std::span<const std::uint8_t> bytes) {
    // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22,
        // 5, 46, so "TWFu".
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += ALFABETO[(n >> 18) & 63];
        out += ALFABETO[(n >> 12) & 63];
        out += ALFABETO[(n >> 6) & 63];
        out += ALFABETO[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // A short tail is filled with zero bits, which the decoder insists on: "M" becomes "TQ==" and
    // "Ma" becomes "TWE=".
    if (rest == 1) {
        const std::uint32_t n = bytes[i] << 16;
        out += ALFABETO[(n >> 18) & 63];
        out += ALFABETO[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += ALFABETO[(n >> 18) & 63];
        out += ALFABETO[(n >> 12) & 63];
        out += ALFABETO[(n >> 6) & 63];
        out += '=';
    }
}

std::optional<Blob> base64_decodificar(std::string_view text) {
    // This also keeps `text[i + k]` in range below. Empty text passes and decodes to an empty
    // blob.
    if (text.size() % 4 != 0) return std::nullopt;
    Blob out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char ch = text[i + k];
            if (ch == '=') {
                // Padding only in the last group, only in its last two places, and only
                // followed by more padding.
                if (!last || k < 2) return std::nullopt;
                ++pad;
                v[k] = 0;
                continue;
            }
            if (pad > 0) return std::nullopt;
            v[k] = INVERSA[static_cast<unsigned char>(ch)];
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad == 2) {
            // The low four bits of the second character reach no byte, so they must be zero:
            // "TQ==" is accepted, "TR==" is not. Each blob thus has exactly one accepted spelling.
            if ((v[1] & 0x0F) != 0) return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad == 1) {
            // The same rule for the two spare bits of the third character: "TWE=" passes, "TWF="
            // does not.
            if ((v[2] & 0x03) != 0) return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

void acrescentar_json(std::string& out, const Statement& st, int col) {
    switch (st.type(col)) {
    case SQLITE_INTEGER: {
        // The longest 64-bit integer takes 20 characters with its sign. `to_chars` writes no
        // terminator, hence the append up to `end`.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, st.int64(col)).ptr;
        out.append(digits, end);
        return;
    }
    case SQLITE_FLOAT: {
        const double d = st.real(col);
        out += std::isfinite(d) ? json::write(json::Value(d)) : std::string("null");
        return;
    }
    case SQLITE_TEXT: {
        const auto text = st.text_view(col);
        if (e_utf8_valido(text)) {
            json::write_string(out, text);
        } else {
            json::write_string(out, utf8_valido(text));
        }
        return;
    }
    case SQLITE_BLOB:
        // The base64 goes in without JSON escaping, since its alphabet has neither quotes nor
        // backslashes.
        out += R"({"$b64":")";
        base64_acrescentar(out, st.blob_view(col));
        out += "\"}";
        return;
    default: out += "null"; return;
    }
}

json::Value valor_para_json(const Value& value) {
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
                return utf8_valido(x);
            } else {
                json::Value obj = json::Value::object();
                obj["$b64"] = base64_codificar(x);
                return obj;
            }
        },
        value.v);
}

Result<Value> valor_de_json(const json::Value& cell) {
    switch (cell.type()) {
    case json::Value::value_t::null: return Value();
    case json::Value::value_t::boolean: return Value(static_cast<std::int64_t>(cell.get<bool>() ? 1 : 0));
    case json::Value::value_t::number_integer: return Value(cell.get<std::int64_t>());
    // The JSON parser gives non-negative integers this type, so ordinary positive numbers come
    // through here: 42 is bound as an integer, while 9223372036854775808, one past the signed
    // maximum, becomes a double.
    case json::Value::value_t::number_unsigned: {
        const auto u = cell.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Value(static_cast<std::int64_t>(u));
        }
        return Value(static_cast<double>(u));
    }
    case json::Value::value_t::number_float: return Value(cell.get<double>());
    case json::Value::value_t::string: return Value(cell.get<std::string>());
    case json::Value::value_t::object: {
        auto it = cell.find("$b64");
        if (it == cell.end() || !it->is_string()) return StorageError::Invalid;
        auto bytes = base64_decodificar(it->get_ref<const std::string&>());
        if (!bytes) return StorageError::Invalid;
        return Value(std::move(*bytes));
    }
    default: return StorageError::Invalid; // arrays, binary
    }
}

} // namespace zel::storage::backup
