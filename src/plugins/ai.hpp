#pragma once
// Plug-in AI sessions: one channel is one turn of a plug-in frame's conversation with a backend
// agent. The answer streams back as channel events and ends with exactly one final event
// ("ia.fim" or "ia.erro"), unless the channel is stopped first.
//
//   ZEL_TRY(auto channel, ai::open(app, "agenda", owner, request));   // "parametro_invalido", "interno"
//   … "plugin-ia" {dono, evento: "ia.texto", dados: {canal, texto}} …
//   ai::stop(app, owner, channel);                                    // one "ia.erro" {canal, codigo: "parada"}
//
// Every event goes out as "plugin-ia" {`dono`, `evento`, `dados`} to every window; the
// interface's plug-in host hands it to the frame that owns `dono`.
//
// The registry of running channels (`Tasks`, a state object of the application) is the one
// shared state. Its lock is held while a channel's task is started and its entry inserted,
// while a stop removes entries, and while a task removes its own entry at its end; never across
// a wait, and no event is sent under it. Whoever removes an entry decides how the channel ends:
// the task (its final event), `parar` (one "parada"), or `stop_of_owner` / `stop_all`
// (nothing). A stopped channel's task is cancelled with its HTTP transfer; piece events it sent
// before stay delivered, none follows the stop.
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "lib/event.hpp"
#include "plugins/ai_request.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::plugins::ai {

// ---- the channel events ----

struct Text { // "ia.texto": a piece of the answer
    std::string channel;
    std::string text;
};
constexpr auto describe(json::Tag<Text>) {
    return json::record<Text>("PluginAiText", json::required("canal", &Text::channel), json::required("texto", &Text::text));
}

struct Draft { // "ia.rascunho": a piece of a tool call the agent is still writing
    std::string channel;
    std::uint64_t index = 0;
    std::string nome;
    std::string piece;
};
constexpr auto describe(json::Tag<Draft>) {
    return json::record<Draft>("PluginAiDraft", json::required("canal", &Draft::channel),
                                  json::required("indice", &Draft::index), json::required("nome", &Draft::nome),
                                  json::required("pedaco", &Draft::piece));
}

// A result already known for a call of the agent's answer.
struct Resolved {
    std::string call;
    std::string text;
    friend bool operator==(const Resolved&, const Resolved&) = default;
};
constexpr auto describe(json::Tag<Resolved>) {
    return json::record<Resolved>("PluginAiResolved", json::required("chamada", &Resolved::call),
                                   json::required("texto", &Resolved::text));
}

// The agent's tool-call event in the page's form.
struct Bridge {
    std::string text;
    std::vector<Call> calls;
    std::vector<Resolved> resolved;
};

struct End { // "ia.fim": the turn's answer; the calls only when the agent sent tool calls
    std::string channel;
    std::string text;
    double cost = 0;
    std::optional<std::vector<Call>> calls;
    std::optional<std::vector<Resolved>> resolved;
};
constexpr auto describe(json::Tag<End>) {
    return json::record<End>("PluginAiEnd", json::required("canal", &End::channel), json::required("texto", &End::text),
                             json::required("custo", &End::cost),
                             json::optional("chamadas", &End::calls).omitted_when_empty(),
                             json::optional("resolvidas", &End::resolved).omitted_when_empty());
}

struct Error { // "ia.erro": the turn failed (with its cost so far), or was stopped (no cost)
    std::string channel;
    std::string code;
    std::optional<double> cost;
};
constexpr auto describe(json::Tag<Error>) {
    return json::record<Error>("PluginAiError", json::required("canal", &Error::channel), json::required("codigo", &Error::code),
                              json::optional("custo", &Error::cost).omitted_when_empty());
}

// The application event that carries every channel event.
struct Notice {
    std::string owner;
    std::string event;
    Json data;
};
constexpr auto describe(json::Tag<Notice>) {
    return json::record<Notice>("PluginAiNotice", json::required("dono", &Notice::owner),
                               json::required("evento", &Notice::event), json::required("dados", &Notice::data));
}
// For the interface: one form per `evento`, each with its `dados`.
std::string ts_type(json::Tag<Notice>, lib::TsTypes& types);

inline constexpr lib::Event<Notice> plugin_ia{"plugin-ia"};

// ---- the registry and its operations ----

class Tasks;

// Registers the registry and fills the shell's hook that stops every channel when the main
// page loads again and when the program ends.
void register_state(const lib::AppHandle& app);

// Checks the request, makes the channel id (a fresh version 4 UUID) and starts the channel's
// task: POST of the body to "/plugins/{plugin}/ia". The plug-in id has been checked by the
// caller. "parametro_invalido" for a request over a limit, "interno" when it cannot be written;
// then nothing was started.
[[nodiscard]] lib::Outcome<std::string> open(const lib::AppHandle& app, std::string_view plugin, std::string owner,
                                              const Request& request);

// The owner's channel: removed, its task cancelled, then one "ia.erro" {canal, codigo:
// "parada"}. Another owner's channel, or one unknown or ended: nothing.
void stop(const lib::AppHandle& app, const std::string& owner, const std::string& channel);
// Every channel of the owner, without events.
void stop_of_owner(const lib::AppHandle& app, const std::string& owner);
// Every channel, without events; new channels may open at once.
void stop_all(const lib::AppHandle& app);

// Sends one channel event to the owner's frame ("plugin-ia").
void notify(const lib::AppHandle& app, std::string owner, std::string event, Json data);

// The agent's "client_tools" event in the page's form: `texto` its "text" (a string, else
// ""), `chamadas` from "calls" ({id, nome, argumentos} from "id", "name", "arguments") and
// `resolvidas` from "resolved" ({chamada, texto} from "toolCallId", "content"); a field
// missing or not a string is "", a list missing or not a list is empty.
Bridge to_bridge(const Json& event);

// Channels registered now (tests, benchmarks).
std::size_t open_count(const lib::AppHandle& app);

} // namespace zel::plugins::ai
