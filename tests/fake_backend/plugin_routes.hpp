#pragma once
// The backend's side of plug-ins, for tests and the standalone program: the signed-in user's
// plug-in list and the relay to a plug-in's own API, both scripted.
//
//   fake::PluginServer plugins(fake);
//   plugins.set_list(R"({"plugins":[…]})");                        // the list's reply body
//   plugins.set_relay([](const fake::RelayCall& c) { return R"({"status":200})"; });
//   plugins.relay_calls();                                         // what was relayed, in order
//
// Routes (each needs an identity token, else 401):
//   GET  /api/v1/plugins              the list as set (from the start: the demo plug-in, whose
//                                     page is /plugin-sites/demo/ on the HTTPS port)
//   GET  /plugin-sites/bridge.js      the bridge client a plug-in author writes
//   GET  /plugin-sites/{site}/…        the test plug-ins' pages (tests/fake_backend/plugin_site):
//                                     "demo" (uses every method), "other" (a second plug-in on
//                                     the same origin) and "hostile" (tries to reach past the
//                                     bridge); each one's manifest "zel-plugin.json" names it,
//                                     the demo's with the icon "icone.svg"
//   POST /plugin-sites/relatorio      what the hostile page found (read with `requests()`)
//   GET  /plugin-sites/cert.pem       the HTTPS port's certificate (PEM)
//   POST /api/v1/plugins/{id}/call    {method, path, body?} → the relay's reply; by default
//                                     {"status":200,"body":{"plugin":id,"method":…,"path":…,"body":…}}
//   GET  /api/v1/plugins/{id}/ia/agents?category=…
//                                     {"agentes":[{"id":"assistente","nome":"Assistente","categoria":…}]}
//   POST /api/v1/plugins/{id}/ia      an agent's streamed answer to the turn sent: a status, the
//                                     text "Olá! Aqui é o agente <agente>. Você disse: <mensagem>"
//                                     in deltas `gap` apart, a usage of 0.0012 and a done; a turn
//                                     that offers tools and whose message asks for "ferramenta"
//                                     gets a call of the first tool (drafts, then client_tools); a
//                                     message that holds "devagar" streams a delta every 200 ms
//                                     for a minute and never ends by itself (`slow_streams`)
// Tests script other answers with `FakeBackend::once` on the same route.
#include "fake_backend.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel::fake {

struct RelayCall {
    std::string plugin;
    std::string body; // the relay request as sent
};

// One slow answer of the AI route, as the fake sees it.
struct SlowStream {
    std::string plugin;
    std::size_t pieces = 0;   // deltas written so far
    bool client_gone = false; // the program closed the connection before the end
};

class PluginServer {
public:
    explicit PluginServer(FakeBackend& fake, std::chrono::milliseconds gap = std::chrono::milliseconds(60));
    ~PluginServer();
    PluginServer(const PluginServer&) = delete;
    PluginServer& operator=(const PluginServer&) = delete;

    // The demo plug-in's entry: its page is `page_url` (the list is refused by the core for
    // anything but https).
    static std::string demo_list(const std::string& page_url);
    // The demo, "other" and "hostile", all on the site `site_url` (".../plugin-sites").
    static std::string site_list(const std::string& site_url);

    void set_list(std::string body);
    void set_relay(std::function<std::string(const RelayCall&)> reply);
    std::vector<RelayCall> relay_calls() const;
    // The AI route's turns as sent (bodies), and its slow answers.
    std::vector<RelayCall> ia_calls() const;
    std::vector<SlowStream> slow_streams() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace zel::fake
