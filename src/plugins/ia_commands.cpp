// Command bodies of plug-in AI sessions: each that takes a plug-in id checks it first.
#include "plugins/ia_commands.hpp"

#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"
#include "plugins/ia.hpp"
#include "plugins/plugins.hpp"
#include "quadros/quadros.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zel::plugins::ia {

namespace {

using boost::asio::awaitable;
using lib::Outcome;

lib::ErrorCode invalid_parameter() { return lib::fail("parametro_invalido"); }

// 1 to 120 bytes of lower-case ASCII letters, digits and "-", not beginning with "-".
bool category_ok(std::string_view categoria) {
    if (categoria.empty() || categoria.size() > 120 || categoria.front() == '-') return false;
    for (char c : categoria)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

struct AgentList {
    std::string id;
    std::string categoria;
};
constexpr auto describe(json::Tag<AgentList>) {
    return lib::arguments<AgentList>(json::required("id", &AgentList::id),
                                     json::required("categoria", &AgentList::categoria));
}

// The agents the backend offers a plug-in: its `agentes` (or the reply itself when it is the
// list); each agent is the plug-in's own business and passes as it came.
struct Agents {
    std::vector<Json> agentes;
};
constexpr auto describe(json::Tag<Agents>) {
    return json::record<Agents>("Agents", json::lenient("agentes", &Agents::agentes));
}

awaitable<Outcome<Agents>> plugin_agentes(lib::AppHandle app, AgentList args) {
    if (!id_valido(args.id) || !category_ok(args.categoria)) co_return invalid_parameter();
    // Neither the id nor the category holds a character to escape.
    auto reply = co_await quadros::pedir(std::move(app), "GET",
                                         "/plugins/" + args.id + "/ia/agents?category=" + args.categoria, std::nullopt);
    if (!reply) co_return lib::fail(std::string(reply.error().code()));
    if (reply->is_array()) co_return Agents{reply->get<std::vector<Json>>()};
    co_return json::read_or_empty<Agents>(*reply);
}

struct Opening {
    std::string id;
    std::string dono;
    RequestArgument pedido;
};
constexpr auto describe(json::Tag<Opening>) {
    return lib::arguments<Opening>(json::required("id", &Opening::id), json::required("dono", &Opening::dono),
                                   json::required("pedido", &Opening::pedido));
}

awaitable<Outcome<std::string>> plugin_ia_abrir(lib::AppHandle app, Opening args) {
    if (!id_valido(args.id)) co_return invalid_parameter();
    co_return abrir(app, args.id, std::move(args.dono), args.pedido.pedido);
}

struct ChannelStop {
    std::string dono;
    std::string canal;
};
constexpr auto describe(json::Tag<ChannelStop>) {
    return lib::arguments<ChannelStop>(json::required("dono", &ChannelStop::dono),
                                       json::required("canal", &ChannelStop::canal));
}

awaitable<Outcome<void>> plugin_ia_parar(lib::AppHandle app, ChannelStop args) {
    parar(app, args.dono, args.canal);
    co_return Outcome<void>();
}

awaitable<Outcome<void>> plugin_ia_parar_todas(lib::AppHandle app, std::string dono) {
    parar_do_dono(app, dono);
    co_return Outcome<void>();
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&plugin_agentes>("plugin_agentes", async, lib::Area::Plugins));
    rows.add(command<&plugin_ia_abrir>("plugin_ia_abrir", async, lib::Area::Plugins));
    rows.add(command<&plugin_ia_parar>("plugin_ia_parar", async, lib::Area::Plugins));
    rows.add(command<&plugin_ia_parar_todas>("plugin_ia_parar_todas", async, lib::Area::Plugins, {"dono"}));
    rows.add_event(lib::event_row(plugin_ia));
}

} // namespace zel::plugins::ia
