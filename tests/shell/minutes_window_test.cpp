// The minutes tab in the real GTK window on a private X server: a meeting of a type with two
// templates generates its minutes against the fake backend, and the newest card shows; opened
// in "the word processor" (an opener that records the copy), a save of the copy comes back as
// "Saved on the server". Screenshots are kept beside Chromium's.
#include "signed_in_window.hpp"

#include "dispatch/support.hpp"
#include "fake_backend/minutes_routes.hpp"
#include "fake_backend/object_storage.hpp"
#include "fake_backend/workspace_routes.hpp"
#include "auth/browser.hpp"
#include "shell/backend.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace zel::test {
namespace {

// A workspace whose meeting type has two templates, and a minutes server that streams its
// generation in three pieces.
class GtkMinutes : public SignedInWindow {
protected:
    void SetUp() override {
        SignedInWindow::SetUp();
        if (IsSkipped()) return;
        bucket.emplace(backend);
        minutes.emplace(backend, *bucket);
        fake::install_workspace_routes(backend);
        minutes->seed_templates("tipo-diaria");
        minutes->set_generation({.cuts = {20, 61, 90}, .pause = std::chrono::milliseconds(200)});
    }
    // The program ends before the minutes' routes go.
    void TearDown() override { end_program(); }

    std::optional<fake::ObjectStorage> bucket;
    std::optional<fake::MinutesServer> minutes;
};

TEST_F(GtkMinutes, TabGeneratesInTheRealWindow) {
    start();
    if (HasFatalFailure()) return;
    auto& app = desktop->app;

    // The workspace's meeting types, so the page names the meeting's type.
    ASSERT_TRUE(call(app, "sync_meeting_types", "{}").reply.ok);
    auto created = call(app, "create_meeting", R"({"nova":{"title":"Ata na janela"}})");
    ASSERT_TRUE(created.reply.ok) << created.reply.value.dump();
    const auto id = created.reply.value["id"].get<std::string>();
    ASSERT_TRUE(call(app, "set_meeting_type", R"({"meetingId":")" + id + R"(","typeId":"tipo-diaria"})").reply.ok);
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
    // The writing state lasts as long as the generation streams, however quick that is beside
    // the probes: the page keeps whether it showed.
    shell->run_script("main", R"JS(window.__zelSawWriting = false;
new MutationObserver(function () {
  if (document.querySelector('[data-testid="ata-escrevendo"]')) window.__zelSawWriting = true;
}).observe(document.body, {childList: true, subtree: true, attributes: true});)JS");
    ASSERT_EQ(page_says("typeof window.__zelSawWriting"), R"("boolean")");
    ASSERT_TRUE(click(R"JS(document.querySelector('[data-testid="ata-gerar"]'))JS"))
        << page_says(R"JS(document.querySelector('[data-testid="pagina-reuniao"]')?.innerText ?? document.body.innerText)JS");
    EXPECT_TRUE(eventually([&] { return page_says("window.__zelSawWriting") == "true"; })) << "the writing state never showed";
    EXPECT_TRUE(eventually([&] {
        return page_says(R"JS(document.querySelector('[data-testid="ata-selo"]')?.textContent.trim() ?? "")JS") == R"("Ver. 1")";
    }));
    const auto artifacts = artifacts_dir();
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-minutes.png"));

    // Opened for editing: the copy goes under this test's cache folder, to an opener that keeps
    // its path; a word processor's save of it goes back to the server.
    ::setenv("XDG_CACHE_HOME", (home.path / "cache").c_str(), 1);
    std::mutex opened_mutex;
    std::string opened;
    auth::set_document_opener(app, [&](const std::vector<std::string>& argv) {
        std::lock_guard lock(opened_mutex);
        opened = argv.back();
        return std::error_code();
    });
    const auto notice = [&] {
        return page_says(R"JS(document.querySelector('[data-testid="ata-aviso"]')?.textContent ?? "")JS");
    };
    // The window speaks the machine's language: the texts are matched in both.
    ASSERT_TRUE(click(R"JS(document.querySelector('[data-testid="ata-recente"] .btn-primary'))JS"));
    ASSERT_TRUE(eventually([&] { return notice().find(" Word ") != std::string::npos; })) << notice();
    std::filesystem::path copy;
    {
        std::lock_guard lock(opened_mutex);
        copy = opened;
    }
    ASSERT_EQ(copy.parent_path().parent_path(), home.path / "cache" / "app.zel.desktop" / "atas");
    std::ofstream(copy.parent_path() / "salvando.tmp") << "PK a ata revista na janela";
    std::filesystem::rename(copy.parent_path() / "salvando.tmp", copy);
    EXPECT_TRUE(eventually([&] {
        const auto said = notice();
        return said == R"("Saved on the server")" || said == R"("Salva no servidor")";
    })) << notice();
    ASSERT_EQ(minutes->uploads().size(), 1u);
    EXPECT_EQ(minutes->uploads()[0].bytes, "PK a ata revista na janela");
    EXPECT_TRUE(screenshot(*shell, "main", artifacts / "gtk-minutes-saved.png"));
    ::unsetenv("XDG_CACHE_HOME");
}

} // namespace
} // namespace zel::test
