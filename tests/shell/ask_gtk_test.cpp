// The meeting page's question thread in the real GTK window on a private X server, against the
// fake backend's AI routes: a quick prompt's answer arrives and renders as Markdown in WebKit,
// and a screenshot is kept beside Chromium's.
#include "desktop.hpp"
#include "program.hpp"

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "fake_backend/ai_routes.hpp"
#include "fake_backend/fake_backend.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zel::test {
namespace {

TEST(GtkQuestions, AQuickPromptsAnswerRendersInTheWindow) {
    auto& x = private_display();
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    if (config::interface_assets().script_hashes().empty()) GTEST_SKIP() << "the interface is not embedded";
    if (!config::development_build()) GTEST_SKIP() << "needs a development build (ZEL_BACKEND_URL)";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    TempDir home;
    ::setenv("XDG_RUNTIME_DIR", home.path.c_str(), 1);
    ASSERT_TRUE(shell::display_available());

    fake::FakeBackend backend;
    fake::install_ai_routes(backend, 20ms);
    ::setenv("ZEL_BACKEND_URL", backend.url().c_str(), 1);
    ::setenv("ZEL_BROWSER", ZEL_BINARY_DIR "/tools/zel-test-browser", 1);
    ::setenv("ZEL_KEYCHAIN", "memory", 1);
    ::setenv("HOME", home.path.c_str(), 1);
    config::install_context(config::build_context());

    DesktopApp desktop(home.path / "app.zel.desktop");
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& tap = *desktop.tap;
    int probes = 0;
    auto main_says = [&](const std::string& expression) {
        auto name = "probe:ask" + std::to_string(++probes);
        std::optional<std::string> seen;
        eventually([&] {
            shell->run_script("main", report_script(name, expression));
            return eventually([&] { return (seen = tap.payload_of(name)).has_value(); }, 2s);
        });
        return seen.value_or("no answer");
    };
    ASSERT_TRUE(sign_in(*shell, tap)) << "the main shell never showed";

    // A meeting with a transcript, on the home's list.
    auto& store = desktop.app.state<storage::Store>();
    domain::Meeting meeting;
    meeting.id = "gtk-perguntas";
    meeting.title = "Perguntas na janela";
    meeting.started_at_ms = lib::clock().now_ms();
    ASSERT_TRUE(store.insert_meeting(meeting));
    ASSERT_TRUE(store.append_segment(meeting.id, domain::SpeakerSource::Them, 1000, "O prazo fica para março.", std::nullopt));
    desktop.app.emit_json("meetings:changed", nullptr);

    auto click_text = [&](const std::string& selector, const std::string& text) {
        return main_says("(function () { var e = Array.from(document.querySelectorAll('" + selector +
                         "')).find(function (n) { return n.textContent.trim() === '" + text +
                         "'; }); if (!e) return false; e.click(); return true; })()");
    };
    ASSERT_TRUE(eventually([&] { return click_text("*", meeting.title) == "true"; }, 20s));
    ASSERT_TRUE(eventually([&] {
        return main_says("document.querySelector('[data-testid=\"pagina-reuniao\"]') !== null") == "true";
    }));

    // The question bar, then a quick prompt.
    main_says("(function () { document.querySelector('input[placeholder=\"Ask anything\"], input[placeholder=\"Pergunte qualquer coisa\"]').focus(); return true; })()");
    ASSERT_TRUE(eventually([&] { return click_text("button", "Write tldr") == "true" || click_text("button", "Resumo curto") == "true"; }));
    ASSERT_TRUE(eventually([&] { return tap.payload_of("ask:done").has_value(); }));
    EXPECT_TRUE(eventually([&] {
        return main_says("document.querySelector('[data-testid=\"painel-perguntas\"] blockquote') !== null && "
                         "document.querySelector('[data-testid=\"resposta-em-curso\"]') === null") == "true";
    }));
    std::filesystem::path artifacts = ZEL_BINARY_DIR "/artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-ask.png"));
    EXPECT_EQ(store.list_messages(meeting.id).value().size(), 2u);
}

} // namespace
} // namespace zel::test
