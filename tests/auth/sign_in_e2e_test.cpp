// The real program in headless mode signs in against the fake backend, with a stand-in
// browser that follows the provider's redirect to the program's loopback listener.
#include "config/app_config.hpp"
#include "fake_backend/fake_backend.hpp"
#include "shell/program.hpp"
#include "support/build_paths.hpp"
#include "support/skip_outside_ci.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace zel::test {
namespace {

using namespace std::chrono_literals;

// Starts the program as a separate process, takes its address from its output and sends it
// commands over IPC: no session, sign in, ask the backend who the user is, log out. The calls
// build on each other, so their order matters, and the environment points the program at the fake
// backend and a keychain in memory.
TEST(SignInEndToEnd, SignsInThenKnowsTheUser) {
    if (program_path().empty()) ZEL_SKIP_OUTSIDE_CI() << "ZEL_DESKTOP_BIN is not set";
    const std::string browser = test::build_path("tools/zel-test-browser").string();
    if (!std::filesystem::exists(browser)) ZEL_SKIP_OUTSIDE_CI() << "build zel-test-browser first";
    if (!config::development_build()) GTEST_SKIP() << "needs a development build (ZEL_BROWSER, ZEL_BACKEND_URL)";

    fake::FakeBackend backend;
    TempDir home;
    Program program({"--headless"}, home.path,
                    {{"ZEL_BACKEND_URL", backend.url()},
                     {"ZEL_BROWSER", browser},
                     {"ZEL_KEYCHAIN", "memory"},
                     {"ZEL_ALLOWED_DOMAIN", "zel.app"}});
    ASSERT_TRUE(program.started());
    // The port and the secret are known only once the program prints this line, so no call can be
    // made earlier.
    auto line = program.wait_line("ZEL_HEADLESS_URL=", 30s);
    ASSERT_TRUE(line);
    auto url = HeadlessUrl::parse(*line);
    ASSERT_TRUE(url);
    Ipc ipc(url->port, "/ipc?k=" + url->secret + "&w=main");

    EXPECT_EQ(ipc.call(1, "current_session")["ok"], nullptr);
    auto signed_in = ipc.call(2, "login_microsoft");
    ASSERT_TRUE(signed_in.contains("ok")) << signed_in.dump();
    EXPECT_EQ(signed_in["ok"], (nlohmann::json{{"name", "Ana Souza"}, {"email", "ana.souza@zel.app"}}));

    auto me = ipc.call(3, "whoami");
    ASSERT_TRUE(me.contains("ok")) << me.dump();
    EXPECT_EQ(me["ok"]["email"], "ana.souza@zel.app");
    EXPECT_EQ(me["ok"]["features"], (nlohmann::json{"meeting", "board", "meeting.copilot"}));
    EXPECT_EQ(ipc.call(4, "current_session")["ok"]["email"], "ana.souza@zel.app");

    EXPECT_EQ(ipc.call(5, "logout")["ok"], nullptr);
    // After logout whoami stops at the missing session. The count below confirms it: the single
    // request for the user is the one made while signed in.
    EXPECT_EQ(ipc.call(6, "whoami")["err"], "keychain");
    EXPECT_EQ(backend.count("GET", "/api/v1/me"), 1u);
}

} // namespace
} // namespace zel::test
