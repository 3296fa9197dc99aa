/*
 * Checks keys, prefixes and values before they reach the store, which keeps each value as text
 * under a plug-in id and key. Writing turns the JSON value into one canonical text, measures it
 * and hands it over with the plug-in's limits; reading parses that text back. The functions hold
 * no state of their own. Bad arguments are answered before the store is touched.
 */
#include "plugins/data.hpp"

#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "storage/store.hpp"

#include <algorithm>

namespace zel::plugins::data {

namespace {

bool key_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

// Recurses through arrays, whose order stays, and objects, whose members are added again in byte
// order: {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}. The name pointers borrow
// from `value`, which must outlive the sort.
lib::Json sorted_members(const lib::Json& value) {
    if (value.is_array()) {
        lib::Json out = lib::Json::array();
        for (const auto& item : value) out.push_back(sorted_members(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<const std::string*> names;
    for (auto it = value.begin(); it != value.end(); ++it) names.push_back(&it.key());
    std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    lib::Json out = lib::Json::object();
    for (const auto* name : names) out[*name] = sorted_members(value.at(*name));
    return out;
}

} // namespace

bool valid_key(std::string_view key) {
    if (key.empty() || key.size() > 200) return false;
    // True while the current segment has no byte yet. In "a//b" the second slash finds it true,
    // and in "a/" it is still true at the end, so both are refused, as is "/a".
    bool segment_empty = true;
    for (unsigned char c : key) {
        if (c == '/') {
            if (segment_empty) return false;
            segment_empty = true;
        } else if (key_byte(c)) {
            segment_empty = false;
        } else {
            return false;
        }
    }
    return !segment_empty;
}

bool valid_prefix(std::string_view prefix) {
    if (prefix.size() > 200) return false;
    // Slashes may stand anywhere here, so "perfil/" is a valid prefix though not a valid key, and
    // an empty prefix passes.
    return std::all_of(prefix.begin(), prefix.end(),
                       [](char c) { return c == '/' || key_byte(static_cast<unsigned char>(c)); });
}

std::string value_text(const lib::Json& value) { return json::write(sorted_members(json::without_repeats(value))); }

DataResult<std::optional<lib::Json>> read_plugin_data(storage::Store& store, std::string_view plugin, std::string_view key) {
    if (!valid_key(key)) return lib::fail("parametro_invalido");
    // A JSON value converts from almost anything: the failure is built as the error.
    ZEL_TRY_ERROR(auto stored, store.read_plugin_data(plugin, key));
    if (!stored) return std::optional<lib::Json>();
    auto value = json::parse(*stored);
    if (!value) return lib::fail("interno");
    return std::optional<lib::Json>(json::without_repeats(*value));
}

DataResult<void> write_plugin_data(storage::Store& store, std::string_view plugin, std::string_view key, const lib::Json& value) {
    if (!valid_key(key) || value.is_null()) return lib::fail("parametro_invalido");
    std::string text = value_text(value);
    // The limit is on the compact text in bytes, so it is checked after the conversion.
    if (text.size() > MAX_VALUE) return lib::fail("parametro_invalido");
    ZEL_TRY(bool written, store.write_plugin_data(plugin, key, text, MAX_BYTES, MAX_KEYS));
    if (!written) return lib::fail("sem_espaco");
    return {};
}

DataResult<void> delete_plugin_data(storage::Store& store, std::string_view plugin, std::string_view key) {
    if (!valid_key(key)) return lib::fail("parametro_invalido");
    ZEL_CHECK(store.delete_plugin_data(plugin, key));
    return {};
}

DataResult<std::vector<std::string>> list_plugin_data(storage::Store& store, std::string_view plugin, std::string_view prefix) {
    if (!valid_prefix(prefix)) return lib::fail("parametro_invalido");
    ZEL_TRY(auto keys, store.list_plugin_data(plugin, prefix));
    return keys;
}

} // namespace zel::plugins::data
