#pragma once
// The program's main window on a private X server, signed in against a fake backend whose
// routes the test sets before `start`. The tests of one suite share the program: the first
// `start` launches it and signs in, each later one gives the test a fresh page of the same
// signed-in program (the page's stored preferences cleared, reloaded). The home folder, the fake
// backend and the store are the suite's, so a suite's tests keep apart by their own ids.
//
// The GTK shell starts once in a process (its main loop and WebKit's context stay with the first
// run), so each suite runs in a process of its own (tests/CMakeLists.txt), and a test that stops
// the program leaves the rest of its suite none.
#include "desktop.hpp"
#include "program.hpp"

#include "config/app_config.hpp"
#include "fake_backend/fake_backend.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace zel::test {

// A page expression that opens the notes module and the first note of its column, step by step
// as the page gets there (ask it until it is true): true once the note's editor shows.
inline constexpr const char* open_first_note = R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [aria-label="Notes"], [data-testid="barra-dos-modulos"] [aria-label="Anotações"]');
  if (rail && !document.querySelector('[data-testid="inicio-das-notas"], [data-testid="pagina-da-nota"]')) rail.click();
  var row = document.querySelector('[data-area="notes"] [data-testid="item"] button');
  if (row && !document.querySelector('[data-testid="pagina-da-nota"]')) row.click();
  return !!document.querySelector('[data-testid="pagina-da-nota"] .cm-content');
})())JS";

class SignedInWindow : public ::testing::Test {
protected:
    // What the suite's tests do through the X server itself besides the page's scripts.
    enum class Input { none, typed }; // `typed`: keys and clicks with xdotool (`private_display()`)
    explicit SignedInWindow(Input input = Input::none) : input_(input) {}

    // What the tests of a suite share.
    struct Suite {
        TempDir home;
        fake::FakeBackend backend;
        std::optional<DesktopApp> desktop;
        shell::Backend* shell = nullptr;
        int probes = 0;
    };

    static void SetUpTestSuite() { suite_ = std::make_unique<Suite>(); }
    // The program quits cleanly once the suite is over. A suite whose fixture keeps routes of its
    // own calls `end_program` before they go.
    static void TearDownTestSuite() {
        end_program();
        suite_.reset();
    }
    static fake::FakeBackend& suite_backend() { return suite_->backend; }
    static void end_program() {
        if (!suite_ || !suite_->desktop) return;
        const int status = suite_->desktop->stop();
        if (status != 0) ADD_FAILURE() << "the program ended with status " << status;
        suite_->desktop.reset();
        suite_->shell = nullptr;
    }

    void SetUp() override {
        if (auto missing = use_private_display(input_ == Input::typed, true)) ZEL_SKIP_OUTSIDE_CI() << *missing;
        if (!config::development_build()) GTEST_SKIP() << "needs a development build (ZEL_BACKEND_URL)";
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", home.path.c_str(), 1);
        ASSERT_TRUE(shell::display_available());
    }

    // A test that stopped the program itself leaves it stopped.
    void TearDown() override {
        if (desktop && desktop->status.load() != -1) {
            desktop.reset();
            shell = nullptr;
        }
    }

    void start() { start_with("localStorage.clear(); location.reload()", false); }
    // The same, on the light theme, so that screenshots compare alike.
    void start_on_light_theme() {
        start_with("localStorage.clear(); localStorage.setItem('zel.theme', 'light'); location.reload()", true);
    }

    // What `expression` gives in the main window, as the page reports it (JSON text).
    std::string page_says(const std::string& expression) {
        return ask_page(*shell, tap(), "probe:window" + std::to_string(++suite_->probes), expression, 2s, 30s)
            .value_or("no answer");
    }

    storage::Store& store() { return desktop->app.state<storage::Store>(); }
    Tap& tap() { return *desktop->tap; }

    TempDir& home = suite_->home;
    fake::FakeBackend& backend = suite_->backend;
    std::optional<DesktopApp>& desktop = suite_->desktop;
    shell::Backend*& shell = suite_->shell;

private:
    // Launches the program and signs in, once for the suite; later, runs `fresh_page` (which
    // reloads the main page) and waits for the main shell again. A new program's page has no
    // preferences stored: it is reloaded only to take the light theme.
    void start_with(const std::string& fresh_page, bool light) {
        if (desktop) {
            ASSERT_TRUE(reload_main(*shell, tap(), fresh_page)) << "the main shell never showed again";
            return;
        }
        ASSERT_FALSE(launched_) << "the program of this process was stopped already: the GTK shell starts once in a process";
        launched_ = true;
        ::setenv("HOME", home.path.c_str(), 1);
        sign_in_against(backend.url());
        desktop.emplace(home.path / "app.zel.desktop");
        shell = desktop->shell;
        ASSERT_NE(shell, nullptr);
        ASSERT_TRUE(sign_in(*shell, tap())) << "the main shell never showed";
        if (light) ASSERT_TRUE(reload_main(*shell, tap(), fresh_page)) << "the main shell never showed again";
    }

    Input input_;
    static inline std::unique_ptr<Suite> suite_;
    static inline bool launched_ = false;
};

// The same, for suites whose tests also type and click through the X server (xdotool, on
// `private_display()`).
class SignedInTypedWindow : public SignedInWindow {
protected:
    SignedInTypedWindow() : SignedInWindow(Input::typed) {}
};

} // namespace zel::test
