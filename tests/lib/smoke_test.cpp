// The program starts, writes its log under the data directory and ends cleanly when asked.
#include "support/hang_limit.hpp"
#include "support/skip_outside_ci.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

TEST(Program, StartsLogsAndEndsCleanlyOnTerminate) {
    const char* bin = std::getenv("ZEL_DESKTOP_BIN");
    if (!bin) ZEL_SKIP_OUTSIDE_CI() << "ZEL_DESKTOP_BIN is not set";
    std::string templ = (fs::temp_directory_path() / "zel-smoke-XXXXXX").string();
    fs::path home = ::mkdtemp(templ.data());

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string appdata = "APPDATA=" + (home / "appdata").string(), h = "HOME=" + home.string();
    std::string path_env = "PATH=/usr/bin:/bin", keychain = "ZEL_KEYCHAIN=memory";
    char* envp[] = {appdata.data(), h.data(), path_env.data(), keychain.data(), nullptr};
    std::string arg0 = bin, arg1 = "--headless";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, bin, &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Wait for the shell to be up (it prints its address).
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + zel::test::hang_limit(std::chrono::seconds(30));
    while (seen.find("ZEL_HEADLESS_URL=") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[512];
        auto n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_NE(seen.find("ZEL_HEADLESS_URL=http://127.0.0.1:"), std::string::npos) << seen;

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    for (auto until = std::chrono::steady_clock::now() + zel::test::hang_limit(std::chrono::seconds(10));
         ::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!WIFEXITED(status)) ::kill(pid, SIGKILL), ::waitpid(pid, &status, 0);
    ::close(out[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The day's log file exists under the data directory and says where it is.
    auto logs = home / "appdata" / "app.zel.desktop" / "logs";
    ASSERT_TRUE(fs::is_directory(logs));
    std::string text;
    for (auto& entry : fs::directory_iterator(logs)) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("zel.log."));
        std::ifstream in(entry.path());
        std::stringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    EXPECT_NE(text.find("log em arquivo ligado pasta="), std::string::npos) << text;
    EXPECT_EQ((fs::status(logs.parent_path()).permissions() & fs::perms::all), fs::perms::owner_all);
    fs::remove_all(home);
}
