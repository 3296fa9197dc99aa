#pragma once
// Plug-in AI sessions: one channel is one turn of a plug-in frame's conversation with a backend
// agent. The answer streams back as channel events and ends with exactly one final event
// ("ia.fim" or "ia.erro"), unless the channel is stopped first.
//
//   ZEL_TRY(auto canal, ia::abrir(app, "agenda", dono, pedido));   // "parametro_invalido", "interno"
//   … "plugin-ia" {dono, evento: "ia.texto", dados: {canal, texto}} …
//   ia::parar(app, dono, canal);                                    // one "ia.erro" {canal, codigo: "parada"}
//
// Every event goes out as "plugin-ia" {`dono`, `evento`, `dados`} to every window; the
// interface's plug-in host hands it to the frame that owns `dono`.
//
// The registry of running channels (`Tarefas`, a state object of the application) is the one
// shared state. Its lock is held while a channel's task is started and its entry inserted,
// while a stop removes entries, and while a task removes its own entry at its end; never across
// a wait, and no event is sent under it. Whoever removes an entry decides how the channel ends:
// the task (its final event), `parar` (one "parada"), or `parar_do_dono` / `parar_tudo`
// (nothing). A stopped channel's task is cancelled with its HTTP transfer; piece events it sent
// before stay delivered, none follows the stop.
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "lib/event.hpp"
#include "plugins/ia_request.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::plugins::ia {

// ---- the channel events ----

struct Texto { // "ia.texto": a piece of the answer
    std::string canal;
    std::string texto;
};
constexpr auto describe(json::Tag<Texto>) {
    return json::record<Texto>("IaTexto", json::required("canal", &Texto::canal), json::required("texto", &Texto::texto));
}

struct Rascunho { // "ia.rascunho": a piece of a tool call the agent is still writing
    std::string canal;
    std::uint64_t indice = 0;
    std::string nome;
    std::string pedaco;
};
constexpr auto describe(json::Tag<Rascunho>) {
    return json::record<Rascunho>("IaRascunho", json::required("canal", &Rascunho::canal),
                                  json::required("indice", &Rascunho::indice), json::required("nome", &Rascunho::nome),
                                  json::required("pedaco", &Rascunho::pedaco));
}

// A result already known for a call of the agent's answer.
struct Resolvida {
    std::string chamada;
    std::string texto;
    friend bool operator==(const Resolvida&, const Resolvida&) = default;
};
constexpr auto describe(json::Tag<Resolvida>) {
    return json::record<Resolvida>("Resolvida", json::required("chamada", &Resolvida::chamada),
                                   json::required("texto", &Resolvida::texto));
}

// The agent's tool-call event in the page's form.
struct Ponte {
    std::string texto;
    std::vector<Chamada> chamadas;
    std::vector<Resolvida> resolvidas;
};

struct Fim { // "ia.fim": the turn's answer; the calls only when the agent sent tool calls
    std::string canal;
    std::string texto;
    double custo = 0;
    std::optional<std::vector<Chamada>> chamadas;
    std::optional<std::vector<Resolvida>> resolvidas;
};
constexpr auto describe(json::Tag<Fim>) {
    return json::record<Fim>("IaFim", json::required("canal", &Fim::canal), json::required("texto", &Fim::texto),
                             json::required("custo", &Fim::custo),
                             json::optional("chamadas", &Fim::chamadas).omitted_when_empty(),
                             json::optional("resolvidas", &Fim::resolvidas).omitted_when_empty());
}

struct Erro { // "ia.erro": the turn failed (with its cost so far), or was stopped (no cost)
    std::string canal;
    std::string codigo;
    std::optional<double> custo;
};
constexpr auto describe(json::Tag<Erro>) {
    return json::record<Erro>("IaErro", json::required("canal", &Erro::canal), json::required("codigo", &Erro::codigo),
                              json::optional("custo", &Erro::custo).omitted_when_empty());
}

// The application event that carries every channel event.
struct Aviso {
    std::string dono;
    std::string evento;
    Json dados;
};
constexpr auto describe(json::Tag<Aviso>) {
    return json::record<Aviso>("PluginIaAviso", json::required("dono", &Aviso::dono),
                               json::required("evento", &Aviso::evento), json::required("dados", &Aviso::dados));
}
// For the interface: one form per `evento`, each with its `dados`.
std::string ts_type(json::Tag<Aviso>, lib::TsTypes& types);

inline constexpr lib::Event<Aviso> plugin_ia{"plugin-ia"};

// ---- the registry and its operations ----

class Tarefas;

// Registers the registry and fills the shell's hook that stops every channel when the main
// page loads again and when the program ends.
void registrar(const lib::AppHandle& app);

// Checks the request, makes the channel id (a fresh version 4 UUID) and starts the channel's
// task: POST of the body to "/plugins/{plugin}/ia". The plug-in id has been checked by the
// caller. "parametro_invalido" for a request over a limit, "interno" when it cannot be written;
// then nothing was started.
[[nodiscard]] lib::Outcome<std::string> abrir(const lib::AppHandle& app, std::string_view plugin, std::string dono,
                                              const Pedido& pedido);

// The owner's channel: removed, its task cancelled, then one "ia.erro" {canal, codigo:
// "parada"}. Another owner's channel, or one unknown or ended: nothing.
void parar(const lib::AppHandle& app, const std::string& dono, const std::string& canal);
// Every channel of the owner, without events.
void parar_do_dono(const lib::AppHandle& app, const std::string& dono);
// Every channel, without events; new channels may open at once.
void parar_tudo(const lib::AppHandle& app);

// Sends one channel event to the owner's frame ("plugin-ia").
void avisar(const lib::AppHandle& app, std::string dono, std::string evento, Json dados);

// The agent's "client_tools" event in the page's form: `texto` its "text" (a string, else
// ""), `chamadas` from "calls" ({id, nome, argumentos} from "id", "name", "arguments") and
// `resolvidas` from "resolved" ({chamada, texto} from "toolCallId", "content"); a field
// missing or not a string is "", a list missing or not a list is empty.
Ponte para_a_ponte(const Json& evento);

// Channels registered now (tests, benchmarks).
std::size_t abertas(const lib::AppHandle& app);

} // namespace zel::plugins::ia
