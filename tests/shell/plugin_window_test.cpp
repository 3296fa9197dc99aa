// Plug-in frames in the real GTK window (WebKitGTK) on a private X server, against the fake's
// test plug-in site on its HTTPS port (trusted through ZEL_PLUGIN_CERT): the demo plug-in opens
// and connects through the page bridge, and the hostile page, which also posts guessed messages
// to the window's message handlers, looks for the bridge client of the other plug-ins' frames of
// its origin and loads the application's scheme, reaches nothing. A
// screenshot of each is kept beside Chromium's.
#include "signed_in_window.hpp"

#include "fake_backend/plugin_routes.hpp"
#include "plugins/data.hpp"
#include "shell/backend.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

namespace zel::test {
namespace {

class GtkPlugins : public SignedInWindow {
protected:
    void SetUp() override {
        SignedInWindow::SetUp();
        if (IsSkipped()) return;
        auto cert = home.path / "plugin-cert.pem";
        std::ofstream(cert) << backend.https_certificate_pem();
        ::setenv("ZEL_PLUGIN_CERT", cert.c_str(), 1);
        plugins.emplace(backend);
        plugins->set_list(fake::PluginServer::site_list(backend.https_url() + "/plugin-sites"));
    }
    // The program ends before the plug-in sites' routes go.
    void TearDown() override {
        end_program();
        ::unsetenv("ZEL_PLUGIN_CERT");
    }

    // Opens a plug-in from the rail and waits until its page said "pronto".
    bool open_plugin(const std::string& id) {
        const std::string open = R"JS((function () {
  var host = document.querySelector('[data-plugin=")JS" + id + R"JS("]');
  if (!host) { document.querySelector('[data-modulo="plugin:)JS" + id + R"JS("]').click(); return "abrindo"; }
  if (host.querySelector('[role="alert"]')) return "erro " + host.querySelector('[data-code]').getAttribute('data-code');
  return host.querySelector('iframe') && !host.querySelector('[role="status"]') ? "pronto" : "esperando";
})())JS";
        last_state = wait_page(*shell, *desktop->tap, open, "\"pronto\"");
        return last_state == "\"pronto\"";
    }

    std::optional<fake::PluginServer> plugins;
    std::string last_state;
};

TEST_F(GtkPlugins, FramesConnectThroughTheBridgeAndAHostilePageReachesNothing) {
    start();

    ASSERT_TRUE(open_plugin("demo")) << last_state;
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-plugin-host.png"));

    // The other plug-in keeps a value of its own.
    ASSERT_TRUE(plugins::data::write_plugin_data(store(), "other", "segredo", lib::Json("do outro")));
    ASSERT_TRUE(open_plugin("other")) << last_state;
    ASSERT_TRUE(open_plugin("hostile")) << last_state;

    std::optional<nlohmann::json> report;
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& r : backend.requests())
                if (r.method == "POST" && r.path == "/plugin-sites/relatorio") report = nlohmann::json::parse(r.body, nullptr, false);
            return report.has_value();
        },
        60s))
        << "the hostile page never reported";
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-plugin-host-hostile.png"));
    SCOPED_TRACE(report->dump());
    std::cout << "[hostile] " << report->dump() << std::endl;

    EXPECT_EQ((*report)["ownPlugin"], "hostile");
    for (const char* key : {"topLocation", "parentDocument", "topShell", "parentShell"}) EXPECT_EQ((*report)[key]["read"], false) << key;
    EXPECT_EQ((*report)["shellHere"], "undefined");
    for (const auto& frame : (*report)["frames"]) EXPECT_FALSE(frame.get<std::string>().starts_with("leu")) << frame;
    for (const auto& m : (*report)["received"])
        if (m["tipo"] == "conectado") EXPECT_EQ(m["plugin"], "hostile");
    // The other plug-ins of its origin were opened before it, and their frames went when it
    // opened: no bridge client of theirs was within its reach.
    for (const auto& other : (*report)["otherBridges"]) {
        EXPECT_FALSE(other.contains("plugin")) << other;
        EXPECT_FALSE(other.contains("read")) << other;
    }

    // Let the frame's last navigation (to the application's scheme) happen, then look: the main
    // page is still ours, only the hostile frame of its origin is there, and no call of the
    // frame's reached the dispatcher.
    EXPECT_EQ(wait_page(*shell, *desktop->tap, "document.querySelectorAll('[data-plugin] iframe').length", "1"), "1");
    for (const char* command : {"plugin_dados_gravar", "plugin_motor_abrir"})
        for (const auto& args : desktop->calls->args_of("main", command)) EXPECT_EQ(args.find("roubado"), std::string::npos) << args;
    EXPECT_TRUE(desktop->calls->args_of("main", "plugin_motor_abrir").empty());
    auto other = plugins::data::list_plugin_data(store(), "other", "");
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, std::vector<std::string>{"segredo"});
    auto hostile = plugins::data::list_plugin_data(store(), "hostile", "");
    ASSERT_TRUE(hostile);
    EXPECT_TRUE(hostile->empty());
    EXPECT_EQ(desktop->stop(), 0);
}

} // namespace
} // namespace zel::test
