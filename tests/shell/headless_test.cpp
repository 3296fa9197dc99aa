// The headless shell of the real program: calls, events and the secret, over loopback.
#include "program.hpp"
#include "support/captured_stdout.hpp"
#include "support/hung_bus.hpp"
#include "support/skip_outside_ci.hpp"

#include "lib/base64.hpp"
#include "lib/log.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace zel::test {
namespace {

using Message = nlohmann::json;
using namespace std::chrono_literals;

class HeadlessShell : public ::testing::Test {
protected:
    void SetUp() override {
        if (program_path().empty()) ZEL_SKIP_OUTSIDE_CI() << "ZEL_DESKTOP_BIN is not set";
        program_ = std::make_unique<Program>(std::vector<std::string>{"--headless"}, home_.path);
        ASSERT_TRUE(program_->started());
        auto line = program_->wait_line("ZEL_HEADLESS_URL=", 30s);
        ASSERT_TRUE(line) << "no address line";
        auto url = HeadlessUrl::parse(*line);
        ASSERT_TRUE(url) << *line;
        url_ = *url;
        EXPECT_EQ(url_.secret.size(), 43u); // 32 bytes in base64url without padding
    }

    std::string ipc_target(const std::string& label = "main") const {
        return "/ipc?k=" + url_.secret + "&w=" + label;
    }

    TempDir home_;
    std::unique_ptr<Program> program_;
    HeadlessUrl url_;
};

TEST_F(HeadlessShell, AnswersCallsAndRefusesWhatItMustNot) {
    Ipc ipc(url_.port, ipc_target());
    struct Case {
        std::string cmd;
        Message args;
        Message expected;
    };
    const std::vector<Case> cases{
        {"app_version", Message::object(), {{"ok", "1.0.27"}}},
        {"no_such_command", Message::object(), {{"err", "Command no_such_command not found"}}},
        {"plugin:app|version", Message::object(), {{"ok", "1.0.27"}}},
        // Built-in commands that no window is granted, or that have no row at all.
        {"plugin:dialog|open", Message::object(), {{"err", "Command plugin:dialog|open not allowed by ACL"}}},
        {"plugin:process|exit", Message::object(), {{"err", "Command plugin:process|exit not allowed by ACL"}}},
        {"plugin:window", Message::object(), {{"err", "Command plugin:window not allowed by ACL"}}},
        // Granted, but no service provides it.
        {"plugin:window|is_fullscreen", Message::object(), {{"err", "Command is_fullscreen not found"}}},
        // The services read their arguments as every command does, then judge the values.
        {"plugin:webview|set_webview_zoom", {{"label", "main"}, {"value", 1.25}}, {{"ok", nullptr}}},
        {"plugin:webview|set_webview_zoom", {{"value", 50}}, {{"err", "fator de zoom inválido"}}},
        {"plugin:webview|set_webview_zoom",
         {{"value", "big"}},
         {{"err", "invalid args `value` for command `plugin:webview|set_webview_zoom`: invalid type: string "
                  "\"big\", expected f64"}}},
        {"plugin:event|listen", {{"event", ""}}, {{"err", "evento sem nome"}}},
        {"plugin:event|emit_to", {{"target", {{"label", ""}}}, {"event", "x:y"}}, {{"err", "destino sem rótulo"}}},
        {"plugin:event|emit_to", {{"target", {{"label", "buddy"}}}, {"event", "x:y"}}, {{"ok", nullptr}}},
        {"plugin:notification|permission_state", Message::object(), {{"ok", "denied"}}},
    };
    int id = 1;
    for (const auto& c : cases) {
        auto answer = ipc.call(id, c.cmd, c.args);
        Message expected = c.expected;
        expected["id"] = id;
        EXPECT_EQ(answer, expected) << c.cmd;
        ++id;
    }

    // A call without a name is answered as invalid; a frame that is no call is ignored and
    // the connection keeps working.
    ipc.send(R"({"id": 50, "args": {}})");
    auto invalid = ipc.read();
    EXPECT_EQ(invalid["id"], 50);
    EXPECT_TRUE(invalid.contains("err"));
    ipc.send("not json");
    ipc.send(R"({"cmd": "app_version"})");
    EXPECT_EQ(ipc.call(51, "app_version")["ok"], "1.0.27");
}

// A field of the program's /proc status, in KiB ("VmRSS", "VmHWM").
std::int64_t status_kib(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoll(line.substr(field.size() + 1));
    return -1;
}

// Attaching a document as a page does (the file as base64 in one frame), three times: each
// call's peak is within twice the file's size (one frame, read without a copy, and the bytes
// decoded a piece at a time into the extraction program), and the program gives back what
// the calls used.
TEST_F(HeadlessShell, AFileSentAsBase64LeavesNothingBehind) {
#if defined(ZEL_SANITIZED)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory on purpose";
#endif
    Ipc ipc(url_.port, ipc_target(), 120s);
    const pid_t pid = program_->pid();
    const std::size_t file_bytes = 15u << 20;
    std::string file;
    file.reserve(file_bytes);
    for (int i = 0; file.size() < file_bytes; ++i) file += "linha " + std::to_string(i) + " do anexo grande\n";
    file.resize(file_bytes);
    std::string base64 = lib::base64_encode(file);
    std::string().swap(file);
    // A small attachment first: whatever a first call sets up once is not counted.
    auto warm = ipc.call(1, "chat_read_file", {{"name", "a.txt"}, {"data", lib::base64_encode(std::string_view("oi"))}});
    ASSERT_TRUE(warm.contains("ok")) << warm.dump();
    const auto before = status_kib(pid, "VmRSS");
    for (int id = 2; id <= 4; ++id) {
        std::string frame = R"({"id":)" + std::to_string(id) + R"(,"cmd":"chat_read_file","args":{"name":"a.txt","data":")" +
                            base64 + "\"}}";
        const auto start = status_kib(pid, "VmRSS");
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; // the peak from here
        ipc.send(frame);
        std::string().swap(frame);
        auto answer = ipc.read();
        ASSERT_EQ(answer["id"], id);
        ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["ok"]["size"], file_bytes);
        const auto peak = status_kib(pid, "VmHWM") - start;
        EXPECT_LE(peak, 2 * static_cast<std::int64_t>(file_bytes >> 10)) << "call " << id << ": " << peak << " KiB";
    }
    // Given back right after the answer (the last of it on the blocking pool).
    EXPECT_TRUE(eventually([&] { return status_kib(pid, "VmRSS") - before <= (10 << 10); }, 20s))
        << "kept " << status_kib(pid, "VmRSS") - before << " KiB";
}

// The start makes only the threads its first answer needs: the loop, the log's writer, the
// worker and the blocking pool's first thread (the start reads the store); the HTTP client and
// the rest start when first needed.
TEST_F(HeadlessShell, FourThreadsAtTheFirstAnswer) {
    Ipc ipc(url_.port, ipc_target());
    ASSERT_EQ(ipc.call(1, "app_version")["ok"], "1.0.27");
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(program_->pid()) + "/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_LE(names.size(), 4u) << testing::PrintToString(names);
}

TEST_F(HeadlessShell, EveryRequestNeedsTheSecret) {
    const std::string k = "?k=" + url_.secret;
    struct Case {
        std::string target;
        std::string cookie;
        unsigned status;
    };
    auto page = http_get(url_.port, "/" + k);
    ASSERT_EQ(page.result_int(), 200u);
    std::string set_cookie(page[http::field::set_cookie]);
    EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(set_cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_FALSE(page["Content-Security-Policy"].empty());
    EXPECT_EQ(page["X-Frame-Options"], "DENY"); // never inside a frame (a plug-in's, say)
    std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

    const std::vector<Case> cases{
        {"/", "", 403},
        {"/?k=wrong", "", 403},
        {"/?k=", "", 403},
        {"/index.html", "", 403},
        {"/index.html", "zel_k_1=" + url_.secret, 403}, // a cookie of another port
        {"/index.html", cookie, 200},
        {"/", cookie, 403},                     // a window's page needs the secret in its own address
        {"/?w=main&k=" + url_.secret, "", 200},
        {"/?w=nowindow&k=" + url_.secret, "", 404},
        {"/no/such/file.js", cookie, 404},
    };
    for (const auto& c : cases) EXPECT_EQ(http_get(url_.port, c.target, c.cookie).result_int(), c.status) << c.target;

    // The WebSocket: without the secret, with a wrong one, or for a window that does not exist.
    for (const auto& target : {std::string("/ipc?w=main"), std::string("/ipc?k=wrong&w=main"),
                               "/ipc?k=" + url_.secret + "&w=nowindow"}) {
        EXPECT_THROW(Ipc(url_.port, target), boost::system::system_error) << target;
    }
}

// Browsers send the cookies of 127.0.0.1 to every port, so any local server may read the
// asset cookie: it must not be a credential for the bridge.
TEST_F(HeadlessShell, TheAssetCookieNeverOpensTheBridge) {
    auto page = http_get(url_.port, "/?k=" + url_.secret);
    ASSERT_EQ(page.result_int(), 200u);
    std::string set_cookie(page[http::field::set_cookie]);
    std::string cookie = set_cookie.substr(0, set_cookie.find(';'));
    std::string value = cookie.substr(cookie.find('=') + 1);
    EXPECT_EQ(cookie.substr(0, cookie.find('=')), "zel_k_" + std::to_string(url_.port));
    EXPECT_EQ(value.size(), 43u);
    EXPECT_EQ(set_cookie.find(url_.secret), std::string::npos);
    // The value opens files, never a window's page nor the WebSocket.
    EXPECT_EQ(http_get(url_.port, "/index.html", cookie).result_int(), 200u);
    EXPECT_EQ(http_get(url_.port, "/?k=" + value).result_int(), 403u);
    EXPECT_THROW(Ipc(url_.port, "/ipc?k=" + value + "&w=main"), boost::system::system_error);
}

// Out of descriptors, the accept loop waits instead of spinning a core; once a connection
// closes, it takes the next one.
TEST_F(HeadlessShell, DescriptorExhaustionDoesNotSpin) {
#ifdef ZEL_SANITIZED
    // The sanitizers need descriptors of their own (UBSan's type check opens a pipe to probe
    // memory): a program run out of them reports false errors and stops.
    GTEST_SKIP() << "not under sanitizers";
#endif
    // Connections until the program runs out of descriptors (its limit is lowered).
    rlimit normal{};
    ASSERT_EQ(::prlimit(program_->pid(), RLIMIT_NOFILE, nullptr, &normal), 0);
    rlimit low{64, normal.rlim_max};
    ASSERT_EQ(::prlimit(program_->pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    std::vector<std::unique_ptr<net::ip::tcp::socket>> held;
    net::io_context io;
    for (int i = 0; i < 100; ++i) {
        auto s = std::make_unique<net::ip::tcp::socket>(io);
        s->connect({net::ip::make_address("127.0.0.1"), url_.port});
        held.push_back(std::move(s));
    }
    std::this_thread::sleep_for(300ms); // the program accepts what it can
    auto before = program_->cpu_time();
    std::this_thread::sleep_for(1s);
    auto used = program_->cpu_time() - before;
    EXPECT_LT(used, 300ms) << "the accept loop spins while descriptors are exhausted";
    // Descriptors come back: the program serves again.
    held.clear();
    ASSERT_EQ(::prlimit(program_->pid(), RLIMIT_NOFILE, &normal, nullptr), 0);
    std::this_thread::sleep_for(300ms);
    Ipc ipc(url_.port, ipc_target());
    EXPECT_EQ(ipc.call(1, "app_version")["ok"], "1.0.27");
}

TEST_F(HeadlessShell, EventsReachThePagesOfTheirWindow) {
    Ipc first(url_.port, ipc_target());
    Ipc second(url_.port, ipc_target());
    // A page is sent only what it follows.
    for (const char* event : {"demo:ping", "x:lost", "x:kept"}) {
        ASSERT_EQ(first.call(10, "plugin:event|listen", {{"event", event}})["ok"], nullptr);
        ASSERT_EQ(second.call(10, "plugin:event|listen", {{"event", event}})["ok"], nullptr);
    }
    ASSERT_EQ(second.call(11, "plugin:event|unlisten", {{"event", "x:kept"}})["ok"], nullptr);
    ASSERT_EQ(first.call(12, "plugin:event|emit", {{"event", "demo:unfollowed"}, {"payload", 0}})["ok"], nullptr);

    // To every window: both pages get it, the sender too.
    ASSERT_EQ(first.call(1, "plugin:event|emit", {{"event", "demo:ping"}, {"payload", {{"n", 1}}}})["ok"], nullptr);
    Message expected{{"event", "demo:ping"}, {"payload", {{"n", 1}}}};
    EXPECT_EQ(first.next_event(), expected);
    EXPECT_EQ(second.next_event(), expected);

    // To a label without pages: nobody; to "main": the page that still follows it.
    ASSERT_EQ(first.call(2, "plugin:event|emit_to", {{"target", "buddy"}, {"event", "x:lost"}, {"payload", 1}})["ok"],
              nullptr);
    ASSERT_EQ(first.call(3, "plugin:event|emit_to", {{"target", "main"}, {"event", "x:kept"}, {"payload", 2}})["ok"],
              nullptr);
    EXPECT_EQ(first.next_event(), (Message{{"event", "x:kept"}, {"payload", 2}}));
    // The page that stopped following it got nothing: the next event it follows is the next it sees.
    ASSERT_EQ(first.call(4, "plugin:event|emit", {{"event", "demo:ping"}, {"payload", 3}})["ok"], nullptr);
    EXPECT_EQ(second.next_event(), (Message{{"event", "demo:ping"}, {"payload", 3}}));
}

// A page that asks for it ("m=1") may take several frames in one message, a line each; every
// frame arrives once, in order, whole. Another page takes one frame a message as ever.
TEST_F(HeadlessShell, FramesTogetherArriveOnceInOrder) {
    Ipc together(url_.port, ipc_target() + "&m=1");
    Ipc plain(url_.port, ipc_target());
    ASSERT_EQ(together.call(1, "plugin:event|listen", {{"event", "demo:n"}})["ok"], nullptr);
    ASSERT_EQ(plain.call(1, "plugin:event|listen", {{"event", "demo:n"}})["ok"], nullptr);
    // Calls sent sixteen at a time, each round's answers read before the next round.
    constexpr int count = 320, round = 16;
    std::vector<int> events, answers;
    for (int sent = 0; sent < count;) {
        for (const int end = sent + round; sent < end; ++sent)
            together.send(
                Message{{"id", 100 + sent}, {"cmd", "plugin:event|emit"}, {"args", {{"event", "demo:n"}, {"payload", sent}}}}
                    .dump());
        while (answers.size() < static_cast<std::size_t>(sent)) {
            std::istringstream lines(together.read_message());
            for (std::string line; std::getline(lines, line);) {
                const auto frame = Message::parse(line);
                if (frame.contains("event")) events.push_back(frame["payload"].get<int>());
                else answers.push_back(frame["id"].get<int>() - 100);
            }
        }
    }
    std::vector<int> in_order(count);
    for (int n = 0; n < count; ++n) in_order[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(events, in_order);
    EXPECT_EQ(answers, in_order);
    for (int n = 0; n < count; ++n) EXPECT_EQ(Message::parse(plain.read_message()), (Message{{"event", "demo:n"}, {"payload", n}}));
}

TEST_F(HeadlessShell, ClosingHidesMainAndASecondLaunchBringsItBack) {
    Ipc ipc(url_.port, ipc_target());
    ASSERT_EQ(ipc.call(1, "plugin:window|is_visible")["ok"], true);
    ASSERT_EQ(ipc.call(2, "plugin:window|close")["ok"], nullptr);
    // The close is handled on the loop; the window stays, hidden, and the program runs on.
    int id = 3;
    auto visible_is = [&](bool expected) {
        auto until = std::chrono::steady_clock::now() + hang_limit(5s);
        for (;;) {
            auto visible = ipc.call(id++, "plugin:window|is_visible");
            if (visible["ok"] == expected || std::chrono::steady_clock::now() > until) return visible["ok"] == expected;
            std::this_thread::sleep_for(20ms);
        }
    };
    EXPECT_TRUE(visible_is(false));
    EXPECT_TRUE(program_->running());

    Program second({"--headless", "--some-argument"}, home_.path);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait_exit(20s), 0);
    EXPECT_TRUE(visible_is(true));
    EXPECT_TRUE(program_->running());
}

} // namespace
} // namespace zel::test

namespace zel::test {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessRestart, RestartRunsTheProgramAgainInPlace) {
    if (program_path().empty()) ZEL_SKIP_OUTSIDE_CI() << "ZEL_DESKTOP_BIN is not set";
    TempDir home;
    Program program({"--headless"}, home.path);
    auto first = program.wait_line("ZEL_HEADLESS_URL=", 30s);
    ASSERT_TRUE(first);
    auto url = HeadlessUrl::parse(*first);
    ASSERT_TRUE(url);
    // The caller may or may not hear back before the process starts over; its socket stays open
    // until then, as a page's does (a call whose socket closed before it started never runs).
    Ipc caller(url->port, "/ipc?k=" + url->secret + "&w=main");
    caller.send(R"({"id": 1, "cmd": "plugin:process|restart", "args": {}})");
    // The same process prints the address of its new run, with a new secret.
    auto second = program.wait_line("ZEL_HEADLESS_URL=", 30s);
    ASSERT_TRUE(second) << "no second run";
    auto again = HeadlessUrl::parse(*second);
    ASSERT_TRUE(again);
    EXPECT_NE(again->secret, url->secret);
    Ipc ipc(again->port, "/ipc?k=" + again->secret + "&w=main");
    EXPECT_EQ(ipc.call(1, "app_version")["ok"], "1.0.27");
    EXPECT_TRUE(program.running());
}

} // namespace
} // namespace zel::test

namespace zel::test {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessStart, ASessionBusThatDoesNotAnswerHoldsNeitherStartUpNorTheEnd) {
    if (program_path().empty()) ZEL_SKIP_OUTSIDE_CI() << "ZEL_DESKTOP_BIN is not set";
    HungBus bus;
    ASSERT_FALSE(bus.address().empty());
    TempDir home;
    Program program({"--headless"}, home.path, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_TRUE(program.started());
    auto line = program.wait_line("ZEL_HEADLESS_URL=", 30s);
    ASSERT_TRUE(line) << "start-up waited on the bus";
    auto url = HeadlessUrl::parse(*line);
    ASSERT_TRUE(url);
    Ipc ipc(url->port, "/ipc?k=" + url->secret + "&w=main");
    EXPECT_EQ(ipc.call(1, "notifications_native")["ok"], false);
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_exit(20s), 0);
}

} // namespace
} // namespace zel::test

namespace zel::test {
namespace {

// The address line is read by other programs (the end-to-end harness, a launcher): a log line
// written by another thread at the same moment must not land inside it.
TEST(HeadlessAddress, TheLineIsWholeWhileOtherThreadsLog) {
    auto dir = std::filesystem::temp_directory_path() / ("zel-address-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    log::reset_for_tests();
    log::Options options;
    options.color = false;
    log::install(options);
    shell::ShellOptions shell_options{.app = lib::AppHandle::create()};
    auto backend = shell::make_headless_backend(shell_options);

    CapturedStdout console(dir / "console");
    std::atomic<bool> logging{true};
    std::atomic<int> logged{0};
    std::vector<std::thread> others;
    for (int t = 0; t < 2; ++t)
        others.emplace_back([&] {
            for (int i = 0; logging; ++i) {
                log::info("zel::sessions", "varredura de outro fio", {{"n", i}});
                ++logged;
            }
        });
    while (logged < 100) std::this_thread::yield(); // both are writing by now
    constexpr int lines = 1000;
    for (int i = 0; i < lines; ++i) backend->ready();
    logging = false;
    for (auto& t : others) t.join();
    console.release();
    log::reset_for_tests();

    std::istringstream in(console.text());
    const std::regex whole("ZEL_HEADLESS_URL=http://127\\.0\\.0\\.1:[0-9]+/\\?k=[A-Za-z0-9_-]*");
    int found = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("ZEL_HEADLESS_URL") == std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ++found;
    }
    EXPECT_EQ(found, lines);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace zel::test
