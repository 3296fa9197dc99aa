// The tagged history message of the plug-in AI.
#include "storage/small_records.hpp"

#include "domain/json/strict.hpp"

#include <array>

namespace zel::storage {

namespace {
// Positions must follow the order of `HistoryMessage::Role`, since both directions cast between
// index and enum: "agente" is at 1, which is Role::Agent.
constexpr std::array<std::string_view, 3> ROLES = {"pessoa", "agente", "resultado"};
} // namespace

json::Result<HistoryMessage> read_json(json::Tag<HistoryMessage>, const json::Value& value) {
    if (!value.is_object()) return json::invalid_type(value, "internally tagged enum Mensagem");
    const json::Value* tag = json::find(value, "papel");
    if (!tag) return json::missing_field("papel");
    if (!tag->is_string()) return json::invalid_type(*tag, "variant identifier");
    const auto& text = tag->get_ref<const std::string&>();
    HistoryMessage m;
    std::size_t i = 0;
    while (i < ROLES.size() && ROLES[i] != text) ++i;
    // The search ran off the end, so the tag is unknown; returning here keeps an out-of-range
    // index from being cast to a role.
    if (i == ROLES.size()) return json::unknown_variant(text, ROLES);
    m.role = static_cast<HistoryMessage::Role>(i);
    m.fields = json::Value::object();
    for (const auto& [key, item] : value.items()) {
        // The tag lives only in `role`, so it isn't kept twice.
        if (key != "papel") m.fields[key] = item;
    }
    return m;
}

json::Value write_json(const HistoryMessage& m) {
    json::Value out = json::Value::object();
    out["papel"] = std::string(ROLES[static_cast<std::size_t>(m.role)]);
    // A message built without fields holds a null value here and is written as the tag alone.
    if (m.fields.is_object()) {
        for (const auto& [key, item] : m.fields.items()) {
            // A "papel" among the fields is skipped, so it can't overwrite the tag written from
            // `role`.
            if (key != "papel") out[key] = item;
        }
    }
    return out;
}

} // namespace zel::storage
