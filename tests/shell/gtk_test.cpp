// The GTK shell on a private X server: the page's bridge, events, the interface as it looks
// (styles applied in every theme, signed in against the fake backend, a screenshot kept for
// people to compare with Chromium's), closing and a second launch.
#include "desktop.hpp"
#include "program.hpp"

#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "fake_backend/fake_backend.hpp"
#include "lib/app_handle.hpp"
#include "lib/events.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace zel::test {
namespace {

using namespace std::chrono_literals;

// A page script: calls app_version, sends the answer as an event to every window, and when
// that event comes back, reports it under another name.
// Ids far above the interface's own, whose answers reach every subscriber of the page too.
constexpr const char* probe_script = R"JS((function () {
  var s = window.__ZEL_SHELL__;
  if (!s) return;
  s.send(JSON.stringify({id: 900000, cmd: "plugin:event|listen", args: {event: "probe:ping"}}));
  s.subscribe(function (text) {
    var m = JSON.parse(text);
    if (m.id === 900001) s.send(JSON.stringify({id: 900002, cmd: "plugin:event|emit", args: {event: "probe:ping", payload: m.ok}}));
    if (m.event === "probe:ping") s.send(JSON.stringify({id: 900003, cmd: "plugin:event|emit_to", args: {target: "nobody", event: "probe:pong", payload: m.payload}}));
  });
  s.send(JSON.stringify({id: 900001, cmd: "app_version", args: {}}));
})();)JS";

TEST(GtkShell, PageBridgeEventsCloseAndSecondLaunch) {
    if (auto missing = use_private_display()) ZEL_SKIP_OUTSIDE_CI() << *missing;
    auto& x = private_display();
    TempDir home;
    ASSERT_TRUE(shell::display_available());

    // Sign-in goes to the fake backend through the test browser; the session stays in memory.
    fake::FakeBackend backend;
    sign_in_against(backend.url());

    DesktopApp desktop(home.path / "app.zel.desktop");
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& tap = desktop.tap;

    // The page's call is answered, and the event it sends comes back to it.
    EXPECT_TRUE(eventually([&] {
        shell->run_script("main", probe_script);
        return tap->wait_until([&] { return tap->payload_of("probe:pong").has_value(); }, 1s);
    })) << "the page never reported";
    EXPECT_EQ(tap->payload_of("probe:ping"), "\"1.0.27\"");
    EXPECT_EQ(tap->payload_of("probe:pong"), "\"1.0.27\"");

    // With the real interface embedded, its scripts run under the page's policy and render.
    if (!config::interface_assets().script_hashes().empty()) {
        EXPECT_TRUE(eventually([&] {
            shell->run_script("main", R"JS(window.__ZEL_SHELL__.send(JSON.stringify({id: 8, cmd: "plugin:event|emit",
                args: {event: "probe:rendered", payload: document.getElementById("root")?.childElementCount ?? -1}})))JS");
            auto n = tap->payload_of("probe:rendered");
            return n && n != "0" && n != "-1";
        })) << "the interface did not render";

        // Signed in, the main shell: in every theme the stylesheet gives the body the theme's
        // background and the module rail its width, as in Chromium.
        EXPECT_TRUE(sign_in(*shell, *tap)) << "the main shell never showed";
        const std::string look = R"JS({theme: document.documentElement.dataset.theme || "",
            background: getComputedStyle(document.body).backgroundColor,
            rail: document.querySelector('[data-testid="barra-dos-modulos"]')?.parentElement.getBoundingClientRect().width ?? 0})JS";
        const std::pair<const char*, const char*> themes[] = {
            {"light", "rgb(250, 249, 245)"}, {"dark", "rgb(31, 30, 28)"}, {"velmora", "rgb(18, 18, 43)"}};
        const auto artifacts = artifacts_dir();
        for (auto [theme, background] : themes) {
            auto expected = std::string(R"({"theme":")") + theme + R"(","background":")" + background + R"(","rail":52})";
            shell->run_script("main", std::string("localStorage.setItem('zel.theme', '") + theme + "'); location.reload()");
            EXPECT_TRUE(eventually([&] {
                shell->run_script("main", report_script("probe:look", look));
                return tap->wait_until([&] { return tap->payload_of("probe:look") == expected; }, 1s);
            })) << theme << ": " << tap->payload_of("probe:look").value_or("nothing");
            // The frame GTK draws around the page without a compositor (where the window is
            // resized from) takes the page's background.
            auto frame = [&] {
                auto height = shell->outer_size("main");
                return height ? pixel_of(*shell, "main", 1, int(height->height / 2)).value_or("none") : "none";
            };
            EXPECT_TRUE(eventually([&] { return frame() == background; })) << theme << ": the frame is " << frame();
            EXPECT_TRUE(screenshot(*shell, "main", artifacts / (std::string("gtk-main-") + theme + ".png"))) << theme;
        }
    }

    // A second window of the interface (the invitation, made by the setup step) shares web
    // storage with the main one.
    EXPECT_TRUE(shell->exists("invite"));
    shell->run_script("main", "localStorage.setItem('zel.shellTest', 'shared')");
    EXPECT_TRUE(eventually([&] {
        shell->run_script("invite", R"JS(window.__ZEL_SHELL__.send(JSON.stringify({id: 9, cmd: "plugin:event|emit",
            args: {event: "probe:storage", payload: localStorage.getItem('zel.shellTest')}})))JS");
        return tap->payload_of("probe:storage") == "\"shared\"";
    })) << tap->payload_of("probe:storage").value_or("nothing");

    // Our windows ignore every navigation away from our scheme: a script, a meta refresh, a
    // page of the frame hosts in the top frame. The page stays, with its bridge.
    {
        fake::FakeBackend away;
        int probe = 0;
        auto where = [&] {
            auto event = "probe:where" + std::to_string(++probe);
            std::optional<std::string> seen;
            eventually([&] {
                shell->run_script("invite", "window.__ZEL_SHELL__.send(JSON.stringify({id: " + std::to_string(700 + probe) +
                                             ", cmd: 'plugin:event|emit', args: {event: '" + event +
                                             "', payload: location.href}}))");
                seen = tap->payload_of(event);
                return seen.has_value();
            }, 5s);
            return seen.value_or("no answer");
        };
        EXPECT_EQ(where(), "\"zel://app/index.html\"");
        // Each script, and the address its refusal names (the page stays only once it is refused).
        const std::vector<std::pair<std::string, std::string>> attempts{
            {"location.href = '" + away.url() + "/away'", away.url() + "/away"},
            {"location.replace('" + away.url() + "/replaced')", away.url() + "/replaced"},
            {"location.href = 'https://plugins.app.zel.app/x'", "https://plugins.app.zel.app/x"},
            {"location.href = 'about:blank'", "about:blank"},
            {"location.href = 'data:text/html,<p>fora</p>'", "data:"},
            {"location.href = URL.createObjectURL(new Blob(['<p>fora</p>'], {type: 'text/html'}))", "blob:"},
            {"document.open(); document.write('<meta http-equiv=\"refresh\" content=\"0;url=" + away.url() +
                 "/meta\">'); document.close()",
             away.url() + "/meta"},
        };
        for (const auto& [attempt, address] : attempts) {
            EXPECT_TRUE(refuses(*shell, "invite", attempt, address)) << attempt;
            EXPECT_EQ(where(), "\"zel://app/index.html\"") << attempt;
        }
        EXPECT_TRUE(away.requests().empty()) << away.requests().front().path;
    }

    // Closing the main window only hides it; the program goes on.
    ASSERT_TRUE(eventually([&] { return shell->is_visible("main") == true; }));
    ASSERT_TRUE(shell->close("main"));
    EXPECT_TRUE(eventually([&] { return shell->is_visible("main") == false; }));
    EXPECT_TRUE(shell->exists("main"));
    EXPECT_EQ(desktop.status.load(), -1);

    // A second launch hands over, ends, and the main window is back.
    if (!program_path().empty()) {
        Program second({"--some-argument"}, home.path, {{"DISPLAY", x.display()}});
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.wait_exit(30s), 0);
        EXPECT_TRUE(eventually([&] { return shell->is_visible("main") == true; }));
    }

    EXPECT_EQ(desktop.stop(), 0);
}

} // namespace
} // namespace zel::test
