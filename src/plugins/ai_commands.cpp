// Command bodies of plug-in AI sessions: each that takes a plug-in id checks it first.
#include "plugins/ai_commands.hpp"

#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"
#include "plugins/ai.hpp"
#include "plugins/plugins.hpp"
#include "boards/boards.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zel::plugins::ai {

namespace {

using boost::asio::awaitable;
using lib::Outcome;

lib::ErrorCode invalid_parameter() { return lib::fail("parametro_invalido"); }

// 1 to 120 bytes of lower-case ASCII letters, digits and "-", not beginning with "-".
bool category_ok(std::string_view category) {
    if (category.empty() || category.size() > 120 || category.front() == '-') return false;
    for (char c : category)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

struct AgentList {
    std::string id;
    std::string category;
};
constexpr auto describe(json::Tag<AgentList>) {
    return lib::arguments<AgentList>(json::required("id", &AgentList::id),
                                     json::required("categoria", &AgentList::category));
}

// The agents the backend offers a plug-in, handed over as the backend sent them (null for an
// empty reply): the page reads their `agentes`, each agent the plug-in's own business.
struct Agents {
    std::vector<Json> agents;
};
constexpr auto describe(json::Tag<Agents>) {
    return json::record<Agents>("Agents", json::lenient("agentes", &Agents::agents));
}

awaitable<Outcome<lib::Sent<Agents>>> plugin_agents(lib::AppHandle app, AgentList args) {
    if (!valid_id(args.id) || !category_ok(args.category)) co_return invalid_parameter();
    // Neither the id nor the category holds a character to escape.
    ZEL_CO_TRY(auto reply, co_await boards::request(std::move(app), "GET",
                                                    "/plugins/" + args.id + "/ia/agents?category=" + args.category,
                                                    std::nullopt));
    co_return lib::Sent<Agents>{std::move(reply)};
}

struct Opening {
    std::string id;
    std::string owner;
    RequestArgument request;
};
constexpr auto describe(json::Tag<Opening>) {
    return lib::arguments<Opening>(json::required("id", &Opening::id), json::required("dono", &Opening::owner),
                                   json::required("pedido", &Opening::request));
}

awaitable<Outcome<std::string>> plugin_ai_open(lib::AppHandle app, Opening args) {
    if (!valid_id(args.id)) co_return invalid_parameter();
    co_return open(app, args.id, std::move(args.owner), args.request.request);
}

struct ChannelStop {
    std::string owner;
    std::string channel;
};
constexpr auto describe(json::Tag<ChannelStop>) {
    return lib::arguments<ChannelStop>(json::required("dono", &ChannelStop::owner),
                                       json::required("canal", &ChannelStop::channel));
}

awaitable<Outcome<void>> plugin_ai_stop(lib::AppHandle app, ChannelStop args) {
    stop(app, args.owner, args.channel);
    co_return Outcome<void>();
}

awaitable<Outcome<void>> plugin_ai_stop_all(lib::AppHandle app, std::string owner) {
    stop_of_owner(app, owner);
    co_return Outcome<void>();
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&plugin_agents>("plugin_agentes", async, lib::Area::Plugins));
    rows.add(command<&plugin_ai_open>("plugin_ia_abrir", async, lib::Area::Plugins));
    rows.add(command<&plugin_ai_stop>("plugin_ia_parar", async, lib::Area::Plugins));
    rows.add(command<&plugin_ai_stop_all>("plugin_ia_parar_todas", async, lib::Area::Plugins, {"dono"}));
    rows.add_event(lib::event_row(plugin_ia));
}

} // namespace zel::plugins::ai
