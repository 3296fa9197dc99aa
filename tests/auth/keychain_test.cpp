// The Secret Service keychain against a real gnome-keyring: started for the test in its own
// D-Bus session (dbus-run-session), so nothing touches the user's keyring.
#include "auth/keychain.hpp"
#include "lib/process.hpp"
#include "support/skip_outside_ci.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zel::test {
namespace {

// Inside the private session: the real item operations.
TEST(SecretService, TellsMissingItemsApartAndReplaces) {
    // The variable is set by the test below for the process it starts. In an ordinary run this
    // skips, so no item is written to the user's own keyring.
    if (!std::getenv("ZEL_TEST_SECRET_SERVICE")) GTEST_SKIP() << "runs inside its own keyring session (see below)";
    auth::SecretServiceKeychain kc;
    const std::string service = "app.zel.desktop.teste." + std::to_string(::getpid());
    auto missing = kc.get(service, "entra-session");
    ASSERT_TRUE(missing) << missing.error().text;
    // Two levels are checked: the call succeeded, and the optional inside is empty. A missing item
    // is not an error.
    EXPECT_FALSE(*missing);
    ASSERT_TRUE(kc.set(service, "entra-session", "1"));
    // The second write under the same key must replace the first, so the read below gives "2".
    ASSERT_TRUE(kc.set(service, "entra-session", "2"));
    // This key only extends the other one, so lookup and removal must match whole keys; the value
    // checks that quotes and non-ASCII text survive.
    ASSERT_TRUE(kc.set(service, "entra-session.0", "{\"a\":\"ç\"}"));
    EXPECT_EQ(kc.get(service, "entra-session").value(), std::optional<std::string>("2"));
    EXPECT_EQ(kc.get(service, "entra-session.0").value(), std::optional<std::string>("{\"a\":\"ç\"}"));
    EXPECT_EQ(kc.remove(service, "entra-session").value(), true);
    EXPECT_EQ(kc.remove(service, "entra-session").value(), false);
    EXPECT_FALSE(kc.get(service, "entra-session").value());
    EXPECT_TRUE(kc.get(service, "entra-session.0").value());
}

// Runs the test above in a fresh D-Bus session with an unlocked gnome-keyring.
TEST(SecretService, RoundTripInAPrivateKeyring) {
    if (std::getenv("ZEL_TEST_SECRET_SERVICE")) GTEST_SKIP() << "already inside";
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon"})
        if (!std::filesystem::exists(tool)) ZEL_SKIP_OUTSIDE_CI() << tool << " is not installed";
    // Resolved here, because inside the shell the same link would name the shell.
    auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto home = std::filesystem::temp_directory_path() / ("zel-keyring-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    // The argument after the script becomes $0, here this test program. The && keeps the test from
    // running if the keyring fails to start, and exec makes the test's exit code the shell's own.
    std::string script =
        "printf senha | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 && "
        "exec \"$0\" --gtest_filter=SecretService.TellsMissingItemsApartAndReplaces";
    lib::Spawn keyring;
    keyring.argv = {"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script, self};
    // Home, data and runtime directories all lie in the temporary directory, so the keyring's
    // files go there.
    keyring.env = {"PATH=/usr/bin:/bin", "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                   "XDG_RUNTIME_DIR=" + home.string(), "ZEL_TEST_SECRET_SERVICE=1"};
    auto pid = lib::spawn(keyring);
    ASSERT_TRUE(pid) << pid.error().message();
    int status = 0;
    ::waitpid(*pid, &status, 0);
    std::error_code ec;
    // Removed before the checks, so a failed one leaves no directory behind; the error_code form
    // does not throw.
    std::filesystem::remove_all(home, ec);
    // The exit code has a meaning only after a normal exit; a child ended by a signal stops here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace zel::test
