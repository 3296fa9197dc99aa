// The tagged history message of the plug-in AI.
#include "storage/small_records.hpp"

#include "domain/json/strict.hpp"

#include <array>

namespace zel::plugins {

namespace {
constexpr std::array<std::string_view, 3> PAPEIS = {"pessoa", "agente", "resultado"};
} // namespace

json::Result<Mensagem> read_json(json::Tag<Mensagem>, const json::Value& value) {
    if (!value.is_object()) return json::invalid_type(value, "internally tagged enum Mensagem");
    const json::Value* tag = json::find(value, "papel");
    if (!tag) return json::missing_field("papel");
    if (!tag->is_string()) return json::invalid_type(*tag, "variant identifier");
    const auto& text = tag->get_ref<const std::string&>();
    Mensagem m;
    std::size_t i = 0;
    while (i < PAPEIS.size() && PAPEIS[i] != text) ++i;
    if (i == PAPEIS.size()) return json::unknown_variant(text, PAPEIS);
    m.papel = static_cast<Mensagem::Papel>(i);
    m.campos = json::Value::object();
    for (const auto& [key, item] : value.items()) {
        if (key != "papel") m.campos[key] = item;
    }
    return m;
}

json::Value write_json(const Mensagem& m) {
    json::Value out = json::Value::object();
    out["papel"] = std::string(PAPEIS[static_cast<std::size_t>(m.papel)]);
    if (m.campos.is_object()) {
        for (const auto& [key, item] : m.campos.items()) {
            if (key != "papel") out[key] = item;
        }
    }
    return out;
}

} // namespace zel::plugins
