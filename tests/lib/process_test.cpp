// Starting other programs: they get standard input, output and error and nothing else of
// the app, whatever flags its descriptors were opened with.
#include "auth/browser.hpp"
#include "config/app_config.hpp"
#include "lib/process.hpp"

#include <gmock/gmock.h>
#include "support/app.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zel::test {
namespace {

// A listening socket opened the way libraries do it: inheritable.
struct InheritableSocket {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    InheritableSocket() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 1);
    }
    ~InheritableSocket() { ::close(fd); }
    std::string link() const {
        char buf[256] = {};
        auto n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
};

// What the shell sees of itself: its descriptors (number and target) and its ignored signals.
// ("ls -l" lines end "<number> -> <target>").
constexpr const char* report = "ls -l /proc/$$/fd; grep '^SigIgn' /proc/$$/status";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(Spawn, TheProgramGetsOnlyTheStandardDescriptors) {
    InheritableSocket socket;
    ASSERT_GE(socket.fd, 3);
    ASSERT_EQ(::fcntl(socket.fd, F_GETFD) & FD_CLOEXEC, 0);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    auto previous = ::signal(SIGPIPE, SIG_IGN); // as the app runs

    lib::Spawn s;
    s.argv = {"/bin/sh", "-c", report};
    s.env = {"PATH=/usr/bin:/bin"};
    s.stdout_fd = out[1];
    auto pid = lib::spawn(s);
    ::signal(SIGPIPE, previous);
    ::close(out[1]);
    ASSERT_TRUE(pid) << pid.error().message();
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(*pid, &status, 0);

    std::vector<std::string> numbers;
    std::string ignored;
    for (const auto& line : lines_of(text)) {
        auto arrow = line.find(" -> ");
        if (line.starts_with("SigIgn:")) ignored = line;
        else if (arrow != std::string::npos) numbers.push_back(line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1));
        EXPECT_EQ(line.find(socket.link()), std::string::npos) << "the socket reached the program: " << line;
    }
    EXPECT_THAT(numbers, testing::ElementsAre("0", "1", "2")) << text;
    // SIGPIPE is back to its default (bit 13 of the ignored set).
    ASSERT_FALSE(ignored.empty()) << text;
    EXPECT_EQ(std::stoull(ignored.substr(ignored.find_first_not_of(" \t", 7)), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u)
        << ignored;
}

// The browser opener (ZEL_BROWSER, development builds) starts its program through the same door.
TEST(Spawn, TheBrowserOpenerLeaksNoSocket) {
    if (!config::development_build()) GTEST_SKIP() << "ZEL_BROWSER is a development setting";
    InheritableSocket socket;
    auto dir = std::filesystem::temp_directory_path() / ("zel-spawn-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto script = dir / "browser", result = dir / "seen";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\n{ " << report << "; } > '" << result.string() << ".part'\nmv '" << result.string() << ".part' '"
          << result.string() << "'\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ::setenv("ZEL_BROWSER", script.c_str(), 1);
    test::TestApp t;
    auto error = auth::open_browser(t.app, "https://example.invalid/");
    ::unsetenv("ZEL_BROWSER");
    ASSERT_FALSE(error) << error.message();
    for (int i = 0; i < 500 && !std::filesystem::exists(result); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream seen(result);
    std::string text((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(socket.link()), std::string::npos) << text;
    EXPECT_EQ(text.find("socket:"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

TEST(Spawn, AcceptPausesOnlyForFailuresThatWouldRepeat) {
    using boost::system::error_code;
    using boost::system::system_category;
    EXPECT_TRUE(lib::accept_pause(error_code(EMFILE, system_category())));
    EXPECT_TRUE(lib::accept_pause(error_code(ENFILE, system_category())));
    EXPECT_TRUE(lib::accept_pause(error_code(ENOBUFS, system_category())));
    EXPECT_FALSE(lib::accept_pause(error_code(ECONNABORTED, system_category())));
    EXPECT_FALSE(lib::accept_pause(error_code()));
}

} // namespace
} // namespace zel::test
