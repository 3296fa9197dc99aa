#pragma once
// One turn of a plug-in's conversation with a backend agent, as the plug-in page sends it: the
// records and their JSON forms, the limits a turn must meet before anything is sent, and the
// body sent to the backend.
//
//   auto pedido = json::from_value<ia::RequestArgument>(value);   // refusals name the record
//   if (!ia::conferir(pedido->pedido)) return lib::fail("parametro_invalido");
//   ZEL_TRY(auto body, ia::corpo(pedido->pedido));                 // "interno"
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

namespace zel::plugins::ia {

using Json = lib::Json;

// A labelled text (an object, or [rotulo, texto]).
struct Bloco {
    std::string rotulo;
    std::string texto;
    friend bool operator==(const Bloco&, const Bloco&) = default;
};
constexpr auto describe(json::Tag<Bloco>) {
    return json::record<Bloco>("Bloco", json::required("rotulo", &Bloco::rotulo), json::required("texto", &Bloco::texto));
}

// A tool the agent may ask the page to run (an object, or [nome, descricao, parametros]);
// `parametros` is any JSON on reading and must be an object to pass the checks.
struct Ferramenta {
    std::string nome;
    std::string descricao;
    Json parametros;
};
constexpr auto describe(json::Tag<Ferramenta>) {
    return json::record<Ferramenta>("Ferramenta", json::required("nome", &Ferramenta::nome),
                                    json::required("descricao", &Ferramenta::descricao),
                                    json::required("parametros", &Ferramenta::parametros));
}

// A tool call the agent made; `argumentos` is text, passed through.
struct Chamada {
    std::string id;
    std::string nome;
    std::string argumentos;
    friend bool operator==(const Chamada&, const Chamada&) = default;
};
constexpr auto describe(json::Tag<Chamada>) {
    return json::record<Chamada>("Chamada", json::required("id", &Chamada::id), json::required("nome", &Chamada::nome),
                                 json::required("argumentos", &Chamada::argumentos));
}

// The three kinds of an earlier turn, told apart by `papel`.
struct Pessoa {
    std::string texto;
    std::vector<std::string> imagens; // data URLs
};
constexpr auto describe(json::Tag<Pessoa>) {
    return json::record<Pessoa>("Pessoa", json::required("texto", &Pessoa::texto),
                                json::defaulted("imagens", &Pessoa::imagens));
}
struct Agente {
    std::string texto;
    std::vector<Chamada> chamadas;
};
constexpr auto describe(json::Tag<Agente>) {
    return json::record<Agente>("Agente", json::required("texto", &Agente::texto),
                                json::defaulted("chamadas", &Agente::chamadas));
}
struct Resultado {
    std::string chamada; // the id of the call it answers
    std::string texto;
};
constexpr auto describe(json::Tag<Resultado>) {
    return json::record<Resultado>("Resultado", json::required("chamada", &Resultado::chamada),
                                   json::required("texto", &Resultado::texto));
}

struct Mensagem {
    std::variant<Pessoa, Agente, Resultado> value;
};
constexpr auto describe(json::Tag<Mensagem>) {
    return json::tagged<Mensagem>("Mensagem", "papel", &Mensagem::value, {"pessoa", "agente", "resultado"});
}
std::string ts_type(json::Tag<Mensagem>, lib::TsTypes& types);

// The request of one turn (an object, or an array of its values in this order: `agente`
// required, the missing trailing values taking their defaults).
struct Pedido {
    std::string agente;
    std::string mensagem;
    std::vector<Bloco> blocos;
    std::vector<Bloco> contexto;
    std::vector<Mensagem> historico;
    std::vector<Ferramenta> ferramentas;
};
constexpr auto describe(json::Tag<Pedido>) {
    return json::record<Pedido>("Pedido", json::required("agente", &Pedido::agente),
                                json::defaulted("mensagem", &Pedido::mensagem),
                                json::defaulted("blocos", &Pedido::blocos),
                                json::defaulted("contexto", &Pedido::contexto),
                                json::defaulted("historico", &Pedido::historico),
                                json::defaulted("ferramentas", &Pedido::ferramentas));
}

// `pedido` as a command reads it: a refusal names the record that failed ("Bloco: missing
// field `texto`", "Mensagem agente: …", "Chamada: …"), or the unknown `papel` it met.
struct RequestArgument {
    Pedido pedido;
};
json::Result<RequestArgument> read_json(json::Tag<RequestArgument>, const json::Value& value);
json::Value write_json(const RequestArgument& argument);
std::string ts_type(json::Tag<RequestArgument>, lib::TsTypes& types);

// The limits, in their order; false at the first one broken.
[[nodiscard]] bool conferir(const Pedido& pedido);

// The body sent to the backend: all six keys; a person's turn without `imagens` and an
// agent's turn without `chamadas` when those lists are empty. "interno" when it cannot be
// written.
[[nodiscard]] lib::Outcome<Json> corpo(const Pedido& pedido);

// Unicode scalar values in valid UTF-8.
std::size_t caracteres(std::string_view text);

} // namespace zel::plugins::ia
