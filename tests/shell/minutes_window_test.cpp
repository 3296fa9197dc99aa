// The minutes tab in the real GTK window on a private X server: a meeting of a type with two
// templates generates its minutes against the fake backend, and the newest card shows; a
// screenshot is kept beside Chromium's.
#include "desktop.hpp"
#include "program.hpp"

#include "dispatch/support.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/minutes_routes.hpp"
#include "fake_backend/object_storage.hpp"
#include "fake_backend/workspace_routes.hpp"
#include "shell/backend.hpp"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

TEST(GtkShell, MinutesTabGeneratesInTheRealWindow) {
    if (auto missing = use_private_display(false, true)) GTEST_SKIP() << *missing;
    TempDir home;

    fake::FakeBackend backend;
    fake::ObjectStorage bucket(backend);
    fake::MinutesServer minutes(backend, bucket);
    fake::install_workspace_routes(backend);
    minutes.seed_templates("tipo-diaria");
    minutes.set_generation({.cuts = {20, 61, 90}, .pause = std::chrono::milliseconds(200)});
    sign_in_against(backend.url());

    DesktopApp desktop(home.path / "app.zel.desktop");
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& tap = *desktop.tap;
    ASSERT_TRUE(sign_in(*shell, tap)) << "the main shell never showed";

    // The workspace's meeting types, so the page names the meeting's type.
    ASSERT_TRUE(call(desktop.app, "sync_meeting_types", "{}").reply.ok);
    auto created = call(desktop.app, "create_meeting", R"({"nova":{"title":"Ata na janela"}})");
    ASSERT_TRUE(created.reply.ok) << created.reply.value.dump();
    const auto id = created.reply.value["id"].get<std::string>();
    ASSERT_TRUE(call(desktop.app, "set_meeting_type", R"({"meetingId":")" + id + R"(","typeId":"tipo-diaria"})").reply.ok);

    int probes = 0;
    auto page_says = [&](const std::string& expression) {
        auto name = "probe:minutes" + std::to_string(++probes);
        shell->run_script("main", report_script(name, expression));
        std::optional<std::string> seen;
        eventually([&] { return (seen = tap.payload_of(name)).has_value(); }, 2s);
        return seen.value_or("no answer");
    };
    // Presses and clicks the element `selector` finds (tabs take the press), as a user's click
    // does, once however often it is asked; answers whether there was one.
    int clicks = 0;
    auto click = [&](const std::string& selector) {
        const auto mark = "window.__zelClicked" + std::to_string(++clicks);
        return eventually([&] {
            return page_says("(function () { if (" + mark + ") return true; var e = " + selector + "; if (!e) return false; " +
                             mark + " = true; var o = {bubbles: true, cancelable: true, button: 0};"
                             " e.dispatchEvent(new PointerEvent('pointerdown', o)); e.dispatchEvent(new MouseEvent('mousedown', o));"
                             " e.dispatchEvent(new PointerEvent('pointerup', o)); e.dispatchEvent(new MouseEvent('mouseup', o));"
                             " e.click(); return true; })()") == "true";
        });
    };

    // The meeting from the home list, then its minutes tab.
    ASSERT_TRUE(click(R"JS(Array.from(document.querySelectorAll("main *")).find(function (e) {
        return e.children.length === 0 && e.textContent === "Ata na janela"; }))JS"));
    ASSERT_TRUE(click(R"JS(document.querySelector('[role="tab"][id$="-trigger-minutes"]'))JS"));
    ASSERT_TRUE(click(R"JS(document.querySelector('[data-testid="ata-gerar"]'))JS"))
        << page_says(R"JS(document.querySelector('[data-testid="pagina-reuniao"]')?.innerText ?? document.body.innerText)JS");
    EXPECT_TRUE(eventually([&] { return page_says(R"JS(document.querySelector('[data-testid="ata-escrevendo"]') !== null)JS") == "true"; }));
    EXPECT_TRUE(eventually([&] {
        return page_says(R"JS(document.querySelector('[data-testid="ata-selo"]')?.textContent.trim() ?? "")JS") == R"("Ver. 1")";
    }));
    std::filesystem::path artifacts = ZEL_BINARY_DIR "/artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-minutes.png"));
}

} // namespace
} // namespace zel::test
