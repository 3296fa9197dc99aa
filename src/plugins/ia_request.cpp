/*
 * Takes a plug-in's turn from JSON to the body sent to the backend, in three separate steps.
 * Reading turns the value into records and, on failure, walks the raw JSON again to name the
 * record that was refused. Checking measures those records against the limits below and answers
 * only true or false. Building writes the body and checks no limit itself, so a caller has to run
 * the check first. The steps share no state beyond the constants, and the request passes through
 * the last two unchanged.
 */
#include "plugins/ia_request.hpp"

#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/trim.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <set>
#include <string_view>

namespace zel::plugins::ia {

namespace {

// ---- the limits ----

constexpr std::size_t max_message_chars = 200'000;
constexpr std::size_t max_agent_bytes = 60;
constexpr std::size_t max_blocks = 20;
// Limits the texts of one list added together; labels are not part of the sum, as each has its own
// limit.
constexpr std::size_t max_block_chars = 400'000;
constexpr std::size_t max_context_blocks = 10;
constexpr std::size_t max_context_chars = 100'000;
constexpr std::size_t max_label_chars = 300;
constexpr std::size_t max_history = 400;
// Covers the whole history: the turns' texts plus the arguments of calls, but not call ids or
// names.
constexpr std::size_t max_history_chars = 1'500'000;
constexpr std::size_t max_calls = 64;
constexpr std::size_t max_call_id_chars = 200;
constexpr std::size_t max_name_bytes = 64;
constexpr std::size_t max_images = 4;
// The length of the PNG prefix, the shortest of the three accepted; the JPEG and WebP ones have 23
// bytes.
constexpr std::size_t min_image_bytes = 22;
// Measured on the data URL as text, prefix and base64 included, not on the decoded picture.
constexpr std::size_t max_image_bytes = 2'000'000;
// Summed over the whole history, so three images of 2,000,000 bytes use it up even though one turn
// may carry four.
constexpr std::size_t max_all_image_bytes = 6'000'000;
constexpr std::size_t max_tools = 64;
constexpr std::size_t max_tools_json_bytes = 200'000;

// Compared byte for byte, so "data:image/PNG;base64," does not match.
constexpr std::array<std::string_view, 3> image_prefixes = {"data:image/png;base64,", "data:image/jpeg;base64,",
                                                            "data:image/webp;base64,"};

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// 1 to 60 bytes of lower-case ASCII letters, digits and "-", beginning with a letter or digit:
// "a-1" passes, "-a" and "A1" do not. The empty case returns first, which keeps the reads of the
// first character and of the rest in range.
bool agent_name_ok(std::string_view agente) {
    if (agente.empty() || agente.size() > max_agent_bytes || !lower_or_digit(agente[0])) return false;
    for (char c : agente.substr(1))
        if (!lower_or_digit(c) && c != '-') return false;
    return true;
}

// A tool's or a call's name: 1 to 64 ASCII letters, digits, "_" and "-".
bool tool_name_ok(std::string_view nome) {
    if (nome.empty() || nome.size() > max_name_bytes) return false;
    for (char c : nome) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
    }
    return true;
}

// Every label must be non-blank and within its own limit, while a text may be empty. The sum is
// tested after each block, so counting ends at the first one that passes the limit: with 100,000
// allowed, texts of 60,000 and 40,000 pass, and one more character anywhere fails.
bool blocks_ok(const std::vector<Bloco>& blocos, std::size_t max_count, std::size_t max_chars) {
    if (blocos.size() > max_count) return false;
    std::size_t chars = 0;
    for (const auto& b : blocos) {
        if (lib::blank(b.rotulo) || caracteres(b.rotulo) > max_label_chars) return false;
        chars += caracteres(b.texto);
        if (chars > max_chars) return false;
    }
    return true;
}

bool image_ok(std::string_view image) {
    if (image.size() < min_image_bytes || image.size() > max_image_bytes) return false;
    for (auto prefix : image_prefixes)
        if (image.starts_with(prefix)) return true;
    return false;
}

// The history, message by message and as a whole.
bool history_ok(const std::vector<Mensagem>& historico) {
    if (historico.size() > max_history) return false;
    std::size_t chars = 0;
    // Both sums live outside the loop because they limit the history as a whole; the counts of
    // images and calls are per turn.
    std::size_t image_bytes = 0;
    for (const auto& m : historico) {
        if (const auto* pessoa = std::get_if<Pessoa>(&m.value)) {
            if (pessoa->imagens.size() > max_images) return false;
            for (const auto& image : pessoa->imagens) {
                if (!image_ok(image)) return false;
                image_bytes += image.size();
            }
            chars += caracteres(pessoa->texto);
        } else if (const auto* agente = std::get_if<Agente>(&m.value)) {
            if (agente->chamadas.size() > max_calls) return false;
            for (const auto& c : agente->chamadas) {
                if (c.id.empty() || caracteres(c.id) > max_call_id_chars || !tool_name_ok(c.nome)) return false;
                chars += caracteres(c.argumentos);
            }
            chars += caracteres(agente->texto);
        } else {
            // Only the third kind is left here. A new alternative in the variant needs its own
            // branch above, or this `get` throws.
            const auto& resultado = std::get<Resultado>(m.value);
            if (resultado.chamada.empty() || caracteres(resultado.chamada) > max_call_id_chars) return false;
            chars += caracteres(resultado.texto);
        }
        // Tested once per message, so a long history is given up at the message that breaks a
        // total.
        if (chars > max_history_chars || image_bytes > max_all_image_bytes) return false;
    }
    return true;
}

bool tools_ok(const std::vector<Ferramenta>& ferramentas) {
    if (ferramentas.size() > max_tools) return false;
    // Measures the list as written JSON, so names, descriptions, schemas and punctuation all
    // count.
    if (json::write(json::to_value(ferramentas)).size() > max_tools_json_bytes) return false;
    // The views point into `ferramentas`, which outlives the set.
    std::set<std::string_view> names;
    for (const auto& f : ferramentas) {
        if (!tool_name_ok(f.nome) || !f.parametros.is_object()) return false;
        // Names must be unique; case matters, so "Ler" and "ler" are two tools.
        if (!names.insert(f.nome).second) return false;
    }
    return true;
}

// ---- naming the record a refusal comes from ----

enum class ListOf { Blocks, Tools, Messages };

// The first element of a history that does not read: "Chamada" for a call of an agent's
// turn, "Mensagem <papel>" for the turn itself, "Mensagem" without a `papel`, and nothing for
// an unknown `papel` (the refusal names it already).
std::optional<std::string> failing_message(const json::Value& item) {
    if (json::from_value<Mensagem>(item)) return std::nullopt;
    const auto* papel = json::find(item, "papel");
    if (papel == nullptr || !papel->is_string()) return std::string("Mensagem");
    const auto& kind = papel->get_ref<const std::string&>();
    // An empty string still means "this element failed", unlike `nullopt`; `read_json` then adds
    // no prefix.
    if (kind != "pessoa" && kind != "agente" && kind != "resultado") return std::string();
    // Looks inside the calls so that the innermost record is named. If `chamadas` is not a list,
    // or its calls all read, the turn itself is named.
    if (kind == "agente")
        if (const auto* calls = json::find(item, "chamadas"); calls != nullptr && calls->is_array())
            for (const auto& call : *calls)
                if (!json::from_value<Chamada>(call)) return std::string("Chamada");
    return "Mensagem " + kind;
}

std::optional<std::string> failing_element(ListOf list, const json::Value& items) {
    // A value that is not a list is a fault of the request's own field, not of any element.
    if (!items.is_array()) return std::string("Pedido");
    for (const auto& item : items) {
        switch (list) {
        case ListOf::Blocks:
            if (!json::from_value<Bloco>(item)) return std::string("Bloco");
            break;
        case ListOf::Tools:
            if (!json::from_value<Ferramenta>(item)) return std::string("Ferramenta");
            break;
        case ListOf::Messages:
            if (auto name = failing_message(item)) return name;
            break;
        }
    }
    return std::nullopt;
}

// What the value at a key of the request holds, when it is a list of records.
std::optional<ListOf> list_at(std::string_view key) {
    if (key == "blocos" || key == "contexto") return ListOf::Blocks;
    if (key == "historico") return ListOf::Messages;
    if (key == "ferramentas") return ListOf::Tools;
    return std::nullopt;
}

// The record whose reading failed first, in the order the reader meets the request's values.
std::string failing_record(const json::Value& value) {
    // Must stay in the order of `describe` for `Pedido`: the array form finds a value's key by its
    // position.
    constexpr std::array<std::string_view, 6> keys = {"agente", "mensagem", "blocos", "contexto", "historico",
                                                      "ferramentas"};
    // Keys that hold no list of records must hold a string.
    auto judge = [](std::string_view key, const json::Value& item) -> std::optional<std::string> {
        if (auto list = list_at(key)) return failing_element(*list, item);
        if (!item.is_string()) return std::string("Pedido");
        return std::nullopt;
    };
    if (value.is_object()) {
        // Follows the object's own iteration order and skips unknown keys.
        for (const auto& [key, item] : value.items()) {
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
            if (auto name = judge(key, item)) return *name;
        }
    } else if (value.is_array() && value.size() <= keys.size()) {
        // For ["a", "oi", [{"rotulo": "x"}]], positions 0 and 1 are strings and pass; position 2
        // is "blocos", whose element lacks `texto`, so the answer is "Bloco".
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto name = judge(keys[i], value[i])) return *name;
    }
    // Reached when no single value is to blame, such as a missing `agente`, an array that is too
    // long, or a value that is neither object nor array.
    return "Pedido";
}

// Written by hand so that an empty list leaves its key out.
Json message_body(const Mensagem& m) {
    Json out = Json::object();
    if (const auto* pessoa = std::get_if<Pessoa>(&m.value)) {
        out["papel"] = "pessoa";
        out["texto"] = pessoa->texto;
        if (!pessoa->imagens.empty()) out["imagens"] = pessoa->imagens;
    } else if (const auto* agente = std::get_if<Agente>(&m.value)) {
        out["papel"] = "agente";
        out["texto"] = agente->texto;
        if (!agente->chamadas.empty()) out["chamadas"] = json::to_value(agente->chamadas);
    } else {
        const auto& resultado = std::get<Resultado>(m.value);
        out["papel"] = "resultado";
        out["chamada"] = resultado.chamada;
        out["texto"] = resultado.texto;
    }
    return out;
}

} // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9: C3 counts, A9
// does not, giving 1; a four-byte emoji also gives 1.
std::size_t caracteres(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The union is spelled out by hand, so a field changed in `Pessoa`, `Agente` or `Resultado` must
// be changed here too.
std::string ts_type(json::Tag<Mensagem>, lib::TsTypes& types) {
    const std::string chamada = lib::ts_type<Chamada>(types);
    types.add("Mensagem", "{ papel: \"pessoa\"; texto: string; imagens?: string[] }"
                          " | { papel: \"agente\"; texto: string; chamadas?: " +
                              chamada + "[] } | { papel: \"resultado\"; chamada: string; texto: string }");
    return "Mensagem";
}

// The search for a name runs only after a failed read, so a good request is read once. The
// original message is kept behind the prefix.
json::Result<RequestArgument> read_json(json::Tag<RequestArgument>, const json::Value& value) {
    auto read = json::from_value<Pedido>(value);
    if (read) return RequestArgument{std::move(*read)};
    const std::string name = failing_record(value);
    json::Error error = read.error();
    if (!name.empty()) error.message = name + ": " + error.message;
    return error;
}

// Writes the inner request without a wrapper, the same form that `read_json` accepts.
json::Value write_json(const RequestArgument& argument) { return json::to_value(argument.pedido); }

std::string ts_type(json::Tag<RequestArgument>, lib::TsTypes& types) { return lib::ts_type<Pedido>(types); }

bool conferir(const Pedido& pedido) {
    // 1. The new message may be blank only when the turn goes on from the person's message or
    //    a tool's result.
    const bool after_agent = pedido.historico.empty() || std::holds_alternative<Agente>(pedido.historico.back().value);
    // An empty history counts as "after the agent", so a first turn needs a message; after a
    // `Resultado`, "" passes.
    if (after_agent && lib::blank(pedido.mensagem)) return false;
    // 2.
    if (caracteres(pedido.mensagem) > max_message_chars) return false;
    // 3.
    if (!agent_name_ok(pedido.agente)) return false;
    // 4-5.
    if (!blocks_ok(pedido.blocos, max_blocks, max_block_chars)) return false;
    // The two lists are summed apart: full `blocos` take nothing from the room for `contexto`.
    if (!blocks_ok(pedido.contexto, max_context_blocks, max_context_chars)) return false;
    // 6-7.
    if (!history_ok(pedido.historico)) return false;
    // 8.
    return tools_ok(pedido.ferramentas);
}

lib::Outcome<Json> corpo(const Pedido& pedido) {
    // An exception while the JSON is built becomes "interno" here, and no partial body is
    // returned.
    try {
        Json body = Json::object();
        body["agente"] = pedido.agente;
        body["mensagem"] = pedido.mensagem;
        body["blocos"] = json::to_value(pedido.blocos);
        body["contexto"] = json::to_value(pedido.contexto);
        Json historico = Json::array();
        // Keeps the order of the history, oldest first.
        for (const auto& m : pedido.historico) historico.push_back(message_body(m));
        body["historico"] = std::move(historico);
        body["ferramentas"] = json::to_value(pedido.ferramentas);
        return body;
    } catch (const std::exception& e) {
        log::warn("plugins", "não deu para montar o pedido da IA do plugin", {{"error", e.what()}});
        return lib::fail("interno");
    }
}

} // namespace zel::plugins::ia
