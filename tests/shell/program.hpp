#pragma once
// Starting the real program for a test, talking to its headless shell.
#include <sys/socket.h>
#include <sys/time.h>

#include "support/hang_limit.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace zel::test {

inline std::string program_path() {
    const char* bin = std::getenv("ZEL_DESKTOP_BIN");
    return bin ? bin : "";
}

// One run of the program with a private home; its standard output is read line by line.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::filesystem::path& home,
            std::map<std::string, std::string> extra_env = {}) {
        std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                               {"HOME", home.string()},
                                               {"APPDATA", home.string()},
                                               {"NO_COLOR", "1"}};
        for (auto& [k, v] : extra_env) env[k] = v;
        std::vector<std::string> env_text;
        for (auto& [k, v] : env) env_text.push_back(k + "=" + v);
        std::vector<char*> envp, argv;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        argv_ = args;
        argv_.insert(argv_.begin(), program_path());
        for (auto& a : argv_) argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Program() {
        stop();
        if (out_ >= 0) ::close(out_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The processor time the program used so far (user and system, all threads).
    std::chrono::milliseconds cpu_time() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Fields after the command name in parentheses; utime and stime are fields 14 and 15.
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) stime = std::stoll(field);
        }
        return std::chrono::milliseconds((utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK));
    }

    // The rest of the first line that begins with `prefix`; nothing when the program ended first
    // or `limit` (a guard against a hang: support/hang_limit.hpp) passed.
    std::optional<std::string> wait_line(std::string_view prefix, std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + hang_limit(limit);
        for (;;) {
            for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (line.starts_with(prefix)) return line.substr(prefix.size());
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
            char buf[4096];
            auto n = ::read(out_, buf, sizeof(buf));
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, std::size_t(n));
        }
    }

    // The exit status, or none when it is still running after `limit` (a guard against a hang).
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + hang_limit(limit);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(20'000);
        }
        return std::nullopt;
    }

    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!wait_exit(std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            wait_exit(std::chrono::seconds(5));
        }
    }

private:
    std::vector<std::string> argv_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// The parts of the printed address "http://127.0.0.1:<port>/?k=<secret>".
struct HeadlessUrl {
    unsigned short port = 0;
    std::string secret;

    static std::optional<HeadlessUrl> parse(const std::string& url) {
        const std::string head = "http://127.0.0.1:";
        if (!url.starts_with(head)) return std::nullopt;
        auto slash = url.find("/?k=", head.size());
        if (slash == std::string::npos) return std::nullopt;
        HeadlessUrl u;
        u.port = static_cast<unsigned short>(std::stoi(url.substr(head.size(), slash - head.size())));
        u.secret = url.substr(slash + 4);
        return u;
    }
};

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;

// A plain GET; answers the status and the response.
inline http::response<http::string_body> http_get(unsigned short port, const std::string& target,
                                                  const std::string& cookie = {}) {
    net::io_context io;
    net::ip::tcp::socket socket(io);
    socket.connect({net::ip::make_address("127.0.0.1"), port});
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    http::write(socket, req);
    beast::flat_buffer buffer;
    // A page's headers carry the hash of every script in its security policy: far more than
    // Beast's default 8 KiB of headers once the interface has many chunks (browsers take more).
    http::response_parser<http::string_body> parser;
    parser.header_limit(256 * 1024);
    parser.body_limit(64 * 1024 * 1024);
    http::read(socket, buffer, parser);
    return parser.release();
}

// One page's WebSocket.
class Ipc {
public:
    Ipc(unsigned short port, const std::string& target, std::chrono::seconds wait = std::chrono::seconds(20)) : ws_(io_) {
        ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
        ws_.next_layer().set_option(net::ip::tcp::no_delay(true));
        // A frame that never comes fails the test instead of hanging it.
        const auto seconds = hang_limit(wait).count() / 1000;
        timeval limit{static_cast<time_t>(seconds), 0};
        ::setsockopt(ws_.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        ws_.handshake("127.0.0.1:" + std::to_string(port), target);
        ws_.text(true);
        ws_.auto_fragment(false); // a message in one frame, as browsers send it
    }
    void send(const std::string& frame) { ws_.write(net::buffer(frame)); }
    // The next event: one kept while waiting for an answer, else the next frame.
    nlohmann::json next_event() {
        if (events.empty()) return read();
        auto first = events.front();
        events.erase(events.begin());
        return first;
    }
    nlohmann::json read() { return nlohmann::json::parse(read_message()); }
    // The next message as it came (a page that asked for "m=1" may get several frames in one, a
    // line each).
    std::string read_message() {
        beast::flat_buffer buffer;
        ws_.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
    // Sends a call and reads frames until its answer (events on the way are kept).
    nlohmann::json call(int id, const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) {
        send(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
        for (;;) {
            auto frame = read();
            if (frame.contains("id") && frame["id"] == id) return frame;
            events.push_back(frame);
        }
    }
    std::vector<nlohmann::json> events;

private:
    net::io_context io_;
    ws::stream<net::ip::tcp::socket> ws_;
};

} // namespace zel::test
