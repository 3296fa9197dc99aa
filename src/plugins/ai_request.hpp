#pragma once
// One turn of a plug-in's conversation with a backend agent, as the plug-in page sends it: the
// records and their JSON forms, the limits a turn must meet before anything is sent, and the
// body sent to the backend.
//
//   auto argument = json::from_value<ai::RequestArgument>(value);   // refusals name the record
//   if (!ai::check(argument->request)) return lib::fail("parametro_invalido");
//   ZEL_TRY(auto body, ai::body(argument->request));                 // "interno"
//
// The core keeps no conversation: every turn carries the whole history, oldest first.
// Characters are counted as Unicode scalar values; a text is blank when it is empty or only
// Unicode white space. Texts are passed on unchanged, never trimmed; image data URLs are not
// decoded beyond their prefix.
#include "domain/json/describe.hpp"
#include "lib/command_row.hpp"
#include "lib/ts_types.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace zel::plugins::ai {

using Json = lib::Json;

// A labelled text (an object, or [rotulo, texto]).
struct Block {
    std::string label;
    std::string text;
    friend bool operator==(const Block&, const Block&) = default;
};
constexpr auto describe(json::Tag<Block>) {
    return json::record<Block>("PluginAiBlock", json::required("rotulo", &Block::label), json::required("texto", &Block::text));
}

// A tool the agent may ask the page to run (an object, or [nome, descricao, parametros]);
// `parametros` is any JSON on reading and must be an object to pass the checks.
struct Tool {
    std::string nome;
    std::string description;
    Json parameters;
};
constexpr auto describe(json::Tag<Tool>) {
    return json::record<Tool>("PluginAiTool", json::required("nome", &Tool::nome),
                                    json::required("descricao", &Tool::description),
                                    json::required("parametros", &Tool::parameters));
}

// A tool call the agent made; `argumentos` is text, passed through.
struct Call {
    std::string id;
    std::string nome;
    std::string arguments;
    friend bool operator==(const Call&, const Call&) = default;
};
constexpr auto describe(json::Tag<Call>) {
    return json::record<Call>("PluginAiCall", json::required("id", &Call::id), json::required("nome", &Call::nome),
                                 json::required("argumentos", &Call::arguments));
}

// The three kinds of an earlier turn, told apart by `papel`.
struct Person {
    std::string text;
    std::vector<std::string> images; // data URLs
};
constexpr auto describe(json::Tag<Person>) {
    return json::record<Person>("Pessoa", json::required("texto", &Person::text),
                                json::defaulted("imagens", &Person::images));
}
struct Agent {
    std::string text;
    std::vector<Call> calls;
};
constexpr auto describe(json::Tag<Agent>) {
    return json::record<Agent>("Agente", json::required("texto", &Agent::text),
                                json::defaulted("chamadas", &Agent::calls));
}
struct ToolResult {
    std::string call; // the id of the call it answers
    std::string text;
};
constexpr auto describe(json::Tag<ToolResult>) {
    return json::record<ToolResult>("Resultado", json::required("chamada", &ToolResult::call),
                                   json::required("texto", &ToolResult::text));
}

struct Message {
    std::variant<Person, Agent, ToolResult> value;
};
constexpr auto describe(json::Tag<Message>) {
    return json::tagged<Message>("PluginAiMessage", "papel", &Message::value, {"pessoa", "agente", "resultado"});
}
std::string ts_type(json::Tag<Message>, lib::TsTypes& types);

// The request of one turn (an object, or an array of its values in this order: `agente`
// required, the missing trailing values taking their defaults).
struct Request {
    std::string agent;
    std::string message;
    std::vector<Block> blocks;
    std::vector<Block> context;
    std::vector<Message> history;
    std::vector<Tool> tools;
};
constexpr auto describe(json::Tag<Request>) {
    return json::record<Request>("PluginAiRequest", json::required("agente", &Request::agent),
                                json::defaulted("mensagem", &Request::message),
                                json::defaulted("blocos", &Request::blocks),
                                json::defaulted("contexto", &Request::context),
                                json::defaulted("historico", &Request::history),
                                json::defaulted("ferramentas", &Request::tools));
}

// `pedido` as a command reads it: a refusal names the record that failed ("Block: missing
// field `texto`", "Message agente: …", "Call: …"), or the unknown `papel` it met.
struct RequestArgument {
    Request request;
};
json::Result<RequestArgument> read_json(json::Tag<RequestArgument>, const json::Value& value);
json::Value write_json(const RequestArgument& argument);
std::string ts_type(json::Tag<RequestArgument>, lib::TsTypes& types);

// The limits, in their order; false at the first one broken.
[[nodiscard]] bool check(const Request& request);

// The body sent to the backend: all six keys; a person's turn without `imagens` and an
// agent's turn without `chamadas` when those lists are empty. "interno" when it cannot be
// written.
[[nodiscard]] lib::Outcome<Json> body(const Request& request);

// Unicode scalar values in valid UTF-8.
std::size_t characters(std::string_view text);

} // namespace zel::plugins::ai
