/*
 * Takes one AI turn from JSON to the body sent to the backend, in three steps. read_json parses
 * the whole request and, only when that fails, walks the raw JSON a second time to name the record
 * at fault. check then measures the parsed records against the limits below, and body writes them
 * out as JSON. body tests no limit itself, so check has to run before it. Nothing is kept between
 * calls; the helpers work only on what they are given.
 */
#include "plugins/ai_request.hpp"

#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/trim.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <set>
#include <string_view>

namespace zel::plugins::ai {

namespace {

// ---- the limits ----

constexpr std::size_t max_message_chars = 200'000;
// Counted in bytes, which equal characters here because agent_name_ok admits ASCII alone.
constexpr std::size_t max_agent_bytes = 60;
constexpr std::size_t max_blocks = 20;
// The sum over the texts of all blocks in the list, not a limit for each block.
constexpr std::size_t max_block_chars = 400'000;
constexpr std::size_t max_context_blocks = 10;
constexpr std::size_t max_context_chars = 100'000;
constexpr std::size_t max_label_chars = 300;
constexpr std::size_t max_history = 400;
// The sum over the whole history: message texts, tool results and call arguments together.
constexpr std::size_t max_history_chars = 1'500'000;
constexpr std::size_t max_calls = 64;
constexpr std::size_t max_call_id_chars = 200;
constexpr std::size_t max_name_bytes = 64;
constexpr std::size_t max_images = 4;
// The length of "data:image/png;base64,", the shortest accepted prefix; anything shorter cannot
// match one.
constexpr std::size_t min_image_bytes = 22;
// Measured on the data URL text. Base64 spends 4 characters on 3 bytes, so this holds a picture of
// roughly 1.5 MB.
constexpr std::size_t max_image_bytes = 2'000'000;
constexpr std::size_t max_all_image_bytes = 6'000'000;
constexpr std::size_t max_tools = 64;
// Measured on the tools written out as JSON, so keys, quotes and punctuation count too.
constexpr std::size_t max_tools_json_bytes = 200'000;

// Matched byte for byte: upper-case variants and other image types are refused.
constexpr std::array<std::string_view, 3> image_prefixes = {"data:image/png;base64,", "data:image/jpeg;base64,",
                                                            "data:image/webp;base64,"};

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// 1 to 60 bytes, starting with a lower-case letter or digit, with "-" allowed after that: "a-1"
// passes, "-a" and "A1" do not. Emptiness is tested before agent[0] is read.
bool agent_name_ok(std::string_view agent) {
    if (agent.empty() || agent.size() > max_agent_bytes || !lower_or_digit(agent[0])) return false;
    for (char c : agent.substr(1))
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

// Serves both `blocos` and `contexto`, each with its own limits. Every label needs visible text,
// while a block's text may be empty. Labels have their own limit and do not count towards
// max_chars.
bool blocks_ok(const std::vector<Block>& blocks, std::size_t max_count, std::size_t max_chars) {
    if (blocks.size() > max_count) return false;
    std::size_t chars = 0;
    for (const auto& b : blocks) {
        if (lib::blank(b.label) || characters(b.label) > max_label_chars) return false;
        chars += characters(b.text);
        // Reaching the limit exactly still passes: for the context, 60,000 and 40,000 characters
        // fit, and one more is refused.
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
bool history_ok(const std::vector<Message>& history) {
    if (history.size() > max_history) return false;
    std::size_t chars = 0;
    std::size_t image_bytes = 0;
    for (const auto& m : history) {
        if (const auto* person = std::get_if<Person>(&m.value)) {
            if (person->images.size() > max_images) return false;
            for (const auto& image : person->images) {
                if (!image_ok(image)) return false;
                // Added up over all messages: three images of 2,000,000 bytes just fill the
                // 6,000,000, and any further image breaks the limit.
                image_bytes += image.size();
            }
            chars += characters(person->text);
        } else if (const auto* agent = std::get_if<Agent>(&m.value)) {
            if (agent->calls.size() > max_calls) return false;
            for (const auto& c : agent->calls) {
                // The id is passed through as free text and counted in characters; the name
                // follows the same rule as a tool's name.
                if (c.id.empty() || characters(c.id) > max_call_id_chars || !tool_name_ok(c.nome)) return false;
                chars += characters(c.arguments);
            }
            chars += characters(agent->text);
        } else {
            // Only ToolResult is left once the other two are ruled out. A fourth kind added to the
            // variant would make this std::get throw, so it needs its own branch first.
            const auto& result = std::get<ToolResult>(m.value);
            if (result.call.empty() || characters(result.call) > max_call_id_chars) return false;
            chars += characters(result.text);
        }
        // Tested after each message, so an oversized history is refused without counting the rest.
        if (chars > max_history_chars || image_bytes > max_all_image_bytes) return false;
    }
    return true;
}

bool tools_ok(const std::vector<Tool>& tools) {
    if (tools.size() > max_tools) return false;
    if (json::write(json::to_value(tools)).size() > max_tools_json_bytes) return false;
    // The views point into `tools`, which outlives the set and is not changed meanwhile.
    std::set<std::string_view> names;
    for (const auto& f : tools) {
        if (!tool_name_ok(f.nome) || !f.parameters.is_object()) return false;
        // insert reports false for a name already present. The comparison is exact, so "Ler" and
        // "ler" are two different tools.
        if (!names.insert(f.nome).second) return false;
    }
    return true;
}

// ---- naming the record a refusal comes from ----

enum class ListOf { Blocks, Tools, Messages };

// The first element of a history that does not read: "PluginAiCall" for a call of an agent's
// turn, "PluginAiMessage <papel>" for the turn itself, "PluginAiMessage" without a `papel`, and nothing for
// an unknown `papel` (the refusal names it already).
std::optional<std::string> failing_message(const json::Value& item) {
    // Uses the same reader as the real parse, so the two cannot disagree about which message is
    // bad.
    if (json::from_value<Message>(item)) return std::nullopt;
    const auto* role = json::find(item, "papel");
    if (role == nullptr || !role->is_string()) return std::string("PluginAiMessage");
    const auto& kind = role->get_ref<const std::string&>();
    if (kind != "pessoa" && kind != "agente" && kind != "resultado") return std::string();
    // The calls are tried before the turn is blamed: a bad call also makes its turn unreadable,
    // and the inner record is the more useful name.
    if (kind == "agente")
        if (const auto* calls = json::find(item, "chamadas"); calls != nullptr && calls->is_array())
            for (const auto& call : *calls)
                if (!json::from_value<Call>(call)) return std::string("PluginAiCall");
    return "PluginAiMessage " + kind;
}

// Nothing when every element reads. A value that is not an array is the request's own error, since
// no element can be named.
std::optional<std::string> failing_element(ListOf list, const json::Value& items) {
    if (!items.is_array()) return std::string("PluginAiRequest");
    for (const auto& item : items) {
        switch (list) {
        case ListOf::Blocks:
            if (!json::from_value<Block>(item)) return std::string("PluginAiBlock");
            break;
        case ListOf::Tools:
            if (!json::from_value<Tool>(item)) return std::string("PluginAiTool");
            break;
        case ListOf::Messages:
            // This tests whether there is a name, not whether it is empty: the empty string for an
            // unknown `papel` must also end the search.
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
    // Same order as the fields in describe for Request, because the array form pairs values with
    // keys by position: index 2 is `blocos`. A new field has to be added in both places.
    constexpr std::array<std::string_view, 6> keys = {"agente", "mensagem", "blocos", "contexto", "historico",
                                                      "ferramentas"};
    auto judge = [](std::string_view key, const json::Value& item) -> std::optional<std::string> {
        if (auto list = list_at(key)) return failing_element(*list, item);
        // The keys that are not lists, `agente` and `mensagem`, must be strings.
        if (!item.is_string()) return std::string("PluginAiRequest");
        return std::nullopt;
    };
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            // Keys outside the request's six are passed over here and never take the blame.
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) continue;
            if (auto name = judge(key, item)) return *name;
        }
    } else if (value.is_array() && value.size() <= keys.size()) {
        // The size test above keeps keys[i] in range. Missing trailing values are not judged here.
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto name = judge(keys[i], value[i])) return *name;
    }
    // Reached when no single value is at fault, for example when `agente` is missing or the value
    // is neither object nor array.
    return "PluginAiRequest";
}

// Built by hand rather than through to_value so that empty `imagens` and `chamadas` are left out
// instead of sent as empty lists.
Json message_body(const Message& m) {
    Json out = Json::object();
    if (const auto* person = std::get_if<Person>(&m.value)) {
        out["papel"] = "pessoa";
        out["texto"] = person->text;
        if (!person->images.empty()) out["imagens"] = person->images;
    } else if (const auto* agent = std::get_if<Agent>(&m.value)) {
        out["papel"] = "agente";
        out["texto"] = agent->text;
        if (!agent->calls.empty()) out["chamadas"] = json::to_value(agent->calls);
    } else {
        const auto& result = std::get<ToolResult>(m.value);
        out["papel"] = "resultado";
        out["chamada"] = result.call;
        out["texto"] = result.text;
    }
    return out;
}

} // namespace

// Counts every byte that is not a UTF-8 continuation byte (binary 10xxxxxx). For "é", bytes C3 A9,
// C3 counts and A9 does not, giving 1.
std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Spells out the union of the three kinds. Call is registered first because its type name goes
// into the text.
std::string ts_type(json::Tag<Message>, lib::TsTypes& types) {
    const std::string call = lib::ts_type<Call>(types);
    types.add("PluginAiMessage", "{ papel: \"pessoa\"; texto: string; imagens?: string[] }"
                          " | { papel: \"agente\"; texto: string; chamadas?: " +
                              call + "[] } | { papel: \"resultado\"; chamada: string; texto: string }");
    return "PluginAiMessage";
}

// The second walk over the JSON is paid for only by refused requests.
json::Result<RequestArgument> read_json(json::Tag<RequestArgument>, const json::Value& value) {
    auto read = json::from_value<Request>(value);
    if (read) return RequestArgument{std::move(*read)};
    const std::string name = failing_record(value);
    json::Error error = read.error();
    // An empty name leaves the reader's message as it is.
    if (!name.empty()) error.message = name + ": " + error.message;
    return error;
}

json::Value write_json(const RequestArgument& argument) { return json::to_value(argument.request); }

std::string ts_type(json::Tag<RequestArgument>, lib::TsTypes& types) { return lib::ts_type<Request>(types); }

bool check(const Request& request) {
    // 1. The new message may be blank only when the turn goes on from the person's message or
    //    a tool's result.
    const bool after_agent = request.history.empty() || std::holds_alternative<Agent>(request.history.back().value);
    // An empty history counts like one ending with an agent's turn, so a first message needs text.
    // After a tool result a blank message passes, which lets the page send results alone.
    if (after_agent && lib::blank(request.message)) return false;
    // 2.
    if (characters(request.message) > max_message_chars) return false;
    // 3.
    if (!agent_name_ok(request.agent)) return false;
    // 4-5.
    if (!blocks_ok(request.blocks, max_blocks, max_block_chars)) return false;
    // The same test with tighter limits: 10 blocks and 100,000 characters instead of 20 and
    // 400,000.
    if (!blocks_ok(request.context, max_context_blocks, max_context_chars)) return false;
    // 6-7.
    if (!history_ok(request.history)) return false;
    // 8.
    return tools_ok(request.tools);
}

// Exceptions thrown while the JSON is built end here as "interno", so callers deal only with an
// Outcome.
lib::Outcome<Json> body(const Request& request) {
    try {
        Json body = Json::object();
        body["agente"] = request.agent;
        body["mensagem"] = request.message;
        body["blocos"] = json::to_value(request.blocks);
        body["contexto"] = json::to_value(request.context);
        Json history = Json::array();
        for (const auto& m : request.history) history.push_back(message_body(m));
        body["historico"] = std::move(history);
        body["ferramentas"] = json::to_value(request.tools);
        return body;
    } catch (const std::exception& e) {
        log::warn("plugins", "não deu para montar o pedido da IA do plugin", {{"error", e.what()}});
        return lib::fail("interno");
    }
}

} // namespace zel::plugins::ai
