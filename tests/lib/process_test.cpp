// Starting other programs: they get standard input, output and error and nothing else of
// the app, whatever flags its descriptors were opened with.
#include "auth/browser.hpp"
#include "config/app_config.hpp"
#include "lib/process.hpp"

#include <gmock/gmock.h>
#include "support/app.hpp"
#include "support/build_paths.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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
    EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(result); }, std::chrono::seconds(5)));
    std::ifstream seen(result);
    std::string text((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(socket.link()), std::string::npos) << text;
    EXPECT_EQ(text.find("socket:"), std::string::npos) << text;
    std::filesystem::remove_all(dir);
}

// A program run to its end on pipes: its input fed whole, its output and errors gathered, the
// limits set in it, and a kill at the deadline or past the output bound.
TEST(Spawn, RunToEndFeedsGathersLimitsAndKills) {
    const std::string big(3 << 20, 'z'); // more than a pipe holds, both ways
    lib::Spawn cat{.argv = {"/bin/sh", "-c", "cat; echo fim >&2; exit 3"}, .env = {"PATH=/usr/bin:/bin"}};
    auto echoed = lib::run_to_end(cat, {.input = big, .max_output = big.size()});
    ASSERT_TRUE(echoed) << echoed.error().message();
    EXPECT_EQ(echoed->output.size(), big.size());
    EXPECT_TRUE(echoed->output == big);
    EXPECT_EQ(echoed->errors, "fim\n");
    EXPECT_EQ(echoed->status, 3);
    EXPECT_FALSE(echoed->timed_out);

    lib::Spawn limited{.argv = {"/bin/sh", "-c", "ulimit -n; ulimit -t; ulimit -f; ls /proc/self/fd | wc -l"},
                       .env = {"PATH=/usr/bin:/bin"},
                       .limits = {{RLIMIT_NOFILE, 16}, {RLIMIT_CPU, 7}, {RLIMIT_FSIZE, 0}}};
    auto limits = lib::run_to_end(limited, {});
    ASSERT_TRUE(limits) << limits.error().message();
    EXPECT_EQ(limits->output, "16\n7\n0\n4\n") << "the limits, and only the three standard descriptors (and ls's own)";

    lib::Spawn sleeper{.argv = {"/bin/sleep", "600"}, .env = {}};
    auto slept = lib::run_to_end(sleeper, {.deadline = std::chrono::milliseconds(100)});
    ASSERT_TRUE(slept);
    EXPECT_TRUE(slept->timed_out);
    EXPECT_EQ(slept->status, 128 + SIGKILL);

    lib::Spawn endless{.argv = {"/usr/bin/yes"}, .env = {}};
    auto flood = lib::run_to_end(endless, {.max_output = 1000});
    ASSERT_TRUE(flood);
    EXPECT_TRUE(flood->output_cut);
    EXPECT_EQ(flood->output.size(), 1000u);

    lib::Spawn missing{.argv = {"/nenhum/programa"}, .limits = {{RLIMIT_CPU, 1}}};
    EXPECT_FALSE(lib::run_to_end(missing, {})) << "a program that cannot start is an error, with limits too";
}

// Its first `lines` lines of a pipe (a grandchild may keep the pipe open: no end comes).
std::string read_lines(int fd, std::size_t lines) {
    std::string out;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (std::count(out.begin(), out.end(), '\n') < static_cast<std::ptrdiff_t>(lines) && ::poll(&p, 1, 10'000) == 1) {
        const auto n = ::read(fd, &c, 1);
        if (n == 1) out += c;
        else if (n == 0 || errno != EAGAIN) break;
    }
    return out;
}

// Running, not a zombie waiting for whoever inherited it.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::filesystem::path supervisor() { return build_path("zel-supervisor"); }

// A shell command that starts a process (after `prefix`, "setsid" say) that waits until it is
// killed, and prints its id as /proc names it: the system's, also when the program runs in a
// process-id namespace of its own, where `$!` would be the namespace's.
std::string start_sleeper(std::string_view prefix = "") {
    return "echo $(" + std::string(prefix) + " sh -c 'read -r p _ < /proc/self/stat; echo $p; exec sleep 600 >/dev/null' &)";
}

// A long-lived child: its folder, its pipes, its end seen on the process descriptor, and every
// process it started ended with it (those that left its group or session too), whether it
// ends by itself or its handle is dropped.
TEST(Spawn, ChildrenRunInTheirFolderAndTakeWhatTheyStartedWithThem) {
    const auto dir = std::filesystem::temp_directory_path() / ("zel-child-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    // It leaves a grandchild in its group and one in a session of its own when it exits: both
    // go with it.
    lib::Spawn s{.argv = {"/bin/sh", "-c", "pwd; " + start_sleeper() + "; " + start_sleeper("setsid") + "; exit 4"},
                 .env = {"PATH=/usr/bin:/bin"}};
    s.working_dir = dir.string();
    auto child = lib::Child::start(s, supervisor());
    ASSERT_TRUE(child) << child.error().message();
    ASSERT_GE(child->process_fd(), 0);
    const int out = child->take_stdout();
    EXPECT_EQ(child->take_stdout(), -1);
    const auto said = lines_of(read_lines(out, 3));
    ::close(out);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0], std::filesystem::canonical(dir).string());
    const pid_t in_group = std::stoi(said[1]), in_session = std::stoi(said[2]);
    pollfd ended{child->process_fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ended, 1, 10'000), 1);
    auto status = child->poll();
    ASSERT_TRUE(status);
    EXPECT_EQ(lib::exit_code(*status), 4);
    EXPECT_FALSE(alive(in_group));
    EXPECT_FALSE(alive(in_session)) << "the supervisor ends only once nothing below it runs";

    // Dropped while running: killed with everything it started, and reaped.
    pid_t dropped = 0, left = 0, detached = 0;
    {
        lib::Spawn t{.argv = {"/bin/sh", "-c", start_sleeper() + "; " + start_sleeper("setsid") + "; sleep 600"},
                     .env = {"PATH=/usr/bin:/bin"}};
        auto running = lib::Child::start(t, supervisor());
        ASSERT_TRUE(running);
        dropped = running->pid();
        const int o = running->take_stdout();
        const auto pids = lines_of(read_lines(o, 2));
        ::close(o);
        ASSERT_EQ(pids.size(), 2u);
        left = std::stoi(pids[0]);
        detached = std::stoi(pids[1]);
        EXPECT_FALSE(running->poll());
    }
    EXPECT_EQ(::waitpid(dropped, nullptr, WNOHANG), -1) << "reaped already";
    EXPECT_FALSE(alive(left));
    EXPECT_FALSE(alive(detached));

    lib::Spawn nowhere{.argv = {"/bin/true"}, .env = {}};
    nowhere.working_dir = (dir / "nenhuma").string();
    EXPECT_FALSE(lib::Child::start(nowhere, supervisor())) << "a folder it cannot enter is a failed start";
    lib::Spawn missing{.argv = {(dir / "nenhum-programa").string()}, .env = {}};
    auto refused = lib::Child::start(missing, supervisor());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(lib::Child::start(s, dir / "sem-supervisor"));
    std::filesystem::remove_all(dir);
}

// The app ending without a word (killed, crashed) ends its children and what they started: the
// supervisor hears its parent go.
TEST(Spawn, ChildrenEndWithTheApp) {
    int pids[2];
    ASSERT_EQ(::pipe(pids), 0);
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        // The app: starts a child that leaves a process in a session of its own, tells the test
        // both ids, and ends at once.
        ::close(pids[0]);
        lib::Spawn s{.argv = {"/bin/sh", "-c", start_sleeper("setsid") + "; sleep 600"}, .env = {"PATH=/usr/bin:/bin"}};
        auto child = lib::Child::start(s, supervisor());
        if (!child) ::_exit(1);
        const int out = child->take_stdout();
        const std::string said = std::to_string(child->pid()) + " " + read_lines(out, 1);
        (void)!::write(pids[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pids[1]);
    const std::string said = read_lines(pids[0], 1);
    ::close(pids[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(app, &status, 0), app);
    ASSERT_EQ(lib::exit_code(status), 0);
    std::istringstream in(said);
    pid_t supervising = 0, detached = 0;
    in >> supervising >> detached;
    ASSERT_GT(supervising, 0);
    ASSERT_GT(detached, 0);
    EXPECT_TRUE(eventually([&] { return !alive(supervising) && !alive(detached); }, std::chrono::seconds(20)));
}

// Where the supervisor runs: as this test's user; as another user than root (the namespaces a
// user may make); or where the kernel refuses every new namespace (the guard), as root and as
// another user.
enum class Where { AsIs, AsUser, WithoutNamespaces, WithoutNamespacesAsUser };

// Runs `scenario` in a child process set up as `where` says; its failure text, empty when it
// held, or "skip: …" when this machine cannot set it up.
std::string run_in_child(Where where, const std::function<std::string()>& scenario) {
    int said[2];
    if (::pipe(said) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        ::close(said[0]);
        auto end = [&](const std::string& text) {
            (void)!::write(said[1], text.data(), text.size());
            ::_exit(0);
        };
        const bool root = ::geteuid() == 0;
        const bool no_namespaces = where == Where::WithoutNamespaces || where == Where::WithoutNamespacesAsUser;
        const bool as_user = where == Where::AsUser || where == Where::WithoutNamespacesAsUser;
        if (no_namespaces) {
            // A user namespace whose limits let nothing below it make a namespace. Its map is
            // written from outside (only there may root map the whole range of users, so that
            // the user below exists in it): this process goes on as a child made for it.
            int ready[2], go[2];
            if (::pipe(ready) != 0 || ::pipe(go) != 0) end("skip: no pipe");
            const pid_t inside = ::fork();
            if (inside < 0) end("skip: no fork");
            char byte = 0;
            if (inside > 0) {
                const uid_t uid = ::geteuid();
                const gid_t gid = ::getegid();
                const bool created = ::read(ready[0], &byte, 1) == 1 && byte == 'u';
                auto put = [&](const char* file, const std::string& text) {
                    std::ofstream f("/proc/" + std::to_string(inside) + "/" + file);
                    f << text;
                    f.flush();
                    return f.good();
                };
                bool mapped = created;
                if (mapped && !root) put("setgroups", "deny");
                mapped = mapped && put("uid_map", root ? "0 0 65536\n" : std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
                         put("gid_map", root ? "0 0 65536\n" : std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
                (void)!::write(go[1], mapped ? "m" : "x", 1);
                ::waitpid(inside, nullptr, 0);
                if (!created) end("skip: no user namespace here");
                if (!mapped) end("skip: the user namespace cannot be mapped");
                ::_exit(0); // the child below has said what happened
            }
            (void)!::write(ready[1], ::unshare(CLONE_NEWUSER) == 0 ? "u" : "x", 1);
            if (::read(go[0], &byte, 1) != 1 || byte != 'm') ::_exit(0);
            auto put = [](const char* path, const std::string& text) {
                std::ofstream f(path);
                f << text;
                f.flush();
                return f.good();
            };
            if (!put("/proc/sys/user/max_user_namespaces", "0") || !put("/proc/sys/user/max_pid_namespaces", "0"))
                end("skip: the namespace limits cannot be lowered here");
        }
        if (as_user && root) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                end("skip: cannot become another user");
        } else if (as_user) {
            end("skip: not root, so already another user than root");
        }
        end(scenario());
    }
    ::close(said[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(said[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

// A program that leaves a process in a session of its own and kills the process that started
// it (`kill -9 $PPID`, its supervisor or what stands in for it), then either ends by itself
// or waits to be stopped: what it left ends with it all the same.
std::string kill_the_parent_then(bool stopped) {
    const std::string script = start_sleeper("setsid") + "; kill -9 $PPID 2>/dev/null; echo tried; " +
                               (stopped ? "sleep 600" : "exit 3");
    lib::Spawn s{.argv = {"/bin/sh", "-c", script}, .env = {"PATH=/usr/bin:/bin"}};
    auto child = lib::Child::start(s, supervisor());
    if (!child) return "not started: " + child.error().message();
    const int out = child->take_stdout();
    const auto said = lines_of(read_lines(out, 2));
    ::close(out);
    if (said.size() != 2 || said[1] != "tried") return "the program said " + std::to_string(said.size()) + " lines";
    const pid_t left = std::stoi(said[0]);
    if (left <= 0) return "no process left";
    if (stopped) {
        if (!alive(left)) return "the process it left is not running";
        if (child->poll()) return "the program ended with its parent";
        child->kill();
    }
    const int status = child->wait_blocking();
    if (!stopped && lib::exit_code(status) != 3) return "ended with status " + std::to_string(status);
    if (alive(left)) {
        ::kill(left, SIGKILL);
        return std::string("the process it left outlived it (") + (stopped ? "stopped" : "ended") + ")";
    }
    return {};
}

TEST(Spawn, AProgramThatKillsItsParentStillTakesWhatItStartedWithIt) {
    for (const auto where : {Where::AsIs, Where::AsUser, Where::WithoutNamespaces, Where::WithoutNamespacesAsUser}) {
        for (const bool stopped : {false, true}) {
            const auto failure = run_in_child(where, [&] { return kill_the_parent_then(stopped); });
            if (failure.starts_with("skip: ")) {
                EXPECT_FALSE(std::getenv("CI") && ::geteuid() == 0) << failure; // CI runs as root: every case runs there
                continue;
            }
            EXPECT_EQ(failure, "") << "where " << static_cast<int>(where) << ", stopped " << stopped;
        }
    }
}

// Started by hand, without the start report (descriptor 3) or without its arguments, the
// supervisor says so and ends at once instead of waiting on a descriptor that is not there.
TEST(Spawn, TheSupervisorStartedWronglySaysSoAndEnds) {
    struct Case {
        std::vector<std::string> argv;
        bool report;
        std::string says;
    };
    const std::string self = std::to_string(::getpid());
    const std::vector<Case> cases{
        {{supervisor().string(), self, "/bin/sleep", "600"}, false, "descritor 3"},
        {{supervisor().string()}, true, "uso: zel-supervisor"},
        {{supervisor().string(), "x", "/bin/true"}, true, "uso: zel-supervisor"},
    };
    for (const auto& c : cases) {
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        lib::Spawn s{.argv = c.argv, .env = {}};
        if (c.report) s.report_fd = report[1];
        auto done = lib::run_to_end(s, {.deadline = std::chrono::seconds(60)});
        ::close(report[0]);
        ::close(report[1]);
        ASSERT_TRUE(done);
        EXPECT_FALSE(done->timed_out) << c.says;
        EXPECT_EQ(done->status, 2) << c.says;
        EXPECT_THAT(done->errors, ::testing::HasSubstr(c.says));
    }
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
