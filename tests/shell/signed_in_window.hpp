#pragma once
// The program's main window on a private X server, signed in against a fake backend whose
// routes the test sets before `start`.
#include "desktop.hpp"
#include "program.hpp"

#include "config/app_config.hpp"
#include "fake_backend/fake_backend.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zel::test {

class SignedInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = use_private_display(false, true)) ZEL_SKIP_OUTSIDE_CI() << *missing;
        if (!config::development_build()) GTEST_SKIP() << "needs a development build (ZEL_BACKEND_URL)";
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", home.path.c_str(), 1);
        ASSERT_TRUE(shell::display_available());
    }

    // The program ends before the fixture's members go (a subclass's fake routes among them).
    void TearDown() override { desktop.reset(); }

    void start() {
        launch();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(sign_in(*shell, *desktop->tap)) << "the main shell never showed";
    }
    // The same, then the page reloaded on the light theme, so that screenshots compare alike.
    void start_on_light_theme() {
        launch();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(sign_in_on_light_theme(*shell, *desktop->tap)) << "the main shell never showed";
    }

    // What `expression` gives in the main window, as the page reports it (JSON text).
    std::string page_says(const std::string& expression) {
        auto name = "probe:window" + std::to_string(++probes);
        std::optional<std::string> seen;
        eventually([&] {
            shell->run_script("main", report_script(name, expression));
            return desktop->tap->wait_until([&] { return (seen = desktop->tap->payload_of(name)).has_value(); }, 2s);
        });
        return seen.value_or("no answer");
    }

    storage::Store& store() { return desktop->app.state<storage::Store>(); }
    Tap& tap() { return *desktop->tap; }

    TempDir home;
    fake::FakeBackend backend;
    std::optional<DesktopApp> desktop;
    shell::Backend* shell = nullptr;
    int probes = 0;

private:
    void launch() {
        ::setenv("HOME", home.path.c_str(), 1);
        sign_in_against(backend.url());
        desktop.emplace(home.path / "app.zel.desktop");
        shell = desktop->shell;
        ASSERT_NE(shell, nullptr);
    }
};

} // namespace zel::test
