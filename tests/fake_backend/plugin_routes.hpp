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
//   GET  /plugin-sites/demo/…         the demo's page, manifest "zel-plugin.json" and icon
//   GET  /plugin-sites/cert.pem       the HTTPS port's certificate (PEM)
//   POST /api/v1/plugins/{id}/call    {method, path, body?} → the relay's reply; by default
//                                     {"status":200,"body":{"plugin":id,"method":…,"path":…,"body":…}}
#include "fake_backend.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zel::fake {

struct RelayCall {
    std::string plugin;
    std::string body; // the relay request as sent
};

class PluginServer {
public:
    explicit PluginServer(FakeBackend& fake);

    // The demo plug-in's entry: its page is `page_url` (the list is refused by the core for
    // anything but https).
    static std::string demo_list(const std::string& page_url);

    void set_list(std::string body);
    void set_relay(std::function<std::string(const RelayCall&)> reply);
    std::vector<RelayCall> relay_calls() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace zel::fake
