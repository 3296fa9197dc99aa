#pragma once
// A private PulseAudio daemon for integration tests, and the sound tools run against it.
//
//   static std::unique_ptr<test::PulseServer> server;
//   static void SetUpTestSuite() { server = test::PulseServer::start(why); }   // nullptr: skip
//   server->run({"paplay", "--device=callsink", wav});
//
// The daemon runs in its own runtime directory (root needs -n and its own XDG_RUNTIME_DIR),
// with the native protocol, a null sink "callsink" (the call's output, the default sink) and
// a null source "micsrc" (a silent microphone, the default source). Starting it points this
// process's PulseAudio clients at it (PULSE_SERVER, PULSE_RUNTIME_PATH), so the program's
// device layer talks to it; tools started through `run`/`spawn` get the same environment.
// The destructor stops the daemon ("pulseaudio --kill" with the same environment) and
// removes the directory.
//
// A microphone that carries sound: `load_module("module-pipe-source", {"source_name=micpipe",
// "file=" + (dir() / "mic.fifo").string(), "format=s16le", "rate=48000", "channels=1"})`,
// then write samples into that FIFO (sox can: `sox -n -t raw … <fifo> synth 1 sine 440`).
#include "support/hang_limit.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zel::test {

class PulseServer {
public:
    struct Output {
        int status = -1; // the exit status; -1 when it could not run or was killed
        std::string out; // standard output
    };

    // The daemon, ready; nullptr with the reason in `why` when this machine has no pulseaudio
    // (the only reason to skip). A daemon that is installed but does not start is an error in
    // `why` too, and the caller should fail rather than skip: see `installed`.
    static std::unique_ptr<PulseServer> start(std::string& why) {
        if (!installed()) {
            why = "pulseaudio is not installed (tools/setup.sh installs it)";
            return nullptr;
        }
        std::unique_ptr<PulseServer> server(new PulseServer());
        if (!server->launch(why)) return nullptr;
        return server;
    }

    static bool installed() { return on_path("pulseaudio") && on_path("pactl"); }

    ~PulseServer() {
        run({"pulseaudio", "--kill"}, std::chrono::seconds(5));
        // The daemon is not our child and takes its time to wind down (nearly two seconds):
        // give it a moment, then end it.
        if (pid_ > 0) {
            for (int i = 0; i < 30 && ::kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::kill(pid_, 0) == 0) ::kill(pid_, SIGKILL);
        }
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("PULSE_RUNTIME_PATH");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string server() const { return "unix:" + (dir_ / "pulse" / "native").string(); }

    // Runs a program (looked up on PATH) to its end with this server's environment.
    Output run(const std::vector<std::string>& argv,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
        Output result;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return result;
        pid_t pid = spawn_with(argv, out[1]);
        ::close(out[1]);
        if (pid <= 0) {
            ::close(out[0]);
            return result;
        }
        auto until = std::chrono::steady_clock::now() + hang_limit(limit);
        char buffer[4096];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                break;
            }
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            auto n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            result.out.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        result.status = wait(pid);
        return result;
    }

    // Starts a program in the background (its output discarded); `wait` collects it.
    pid_t spawn(const std::vector<std::string>& argv) const { return spawn_with(argv, -1); }

    // The exit status of a program started here; -1 when it was killed or is unknown.
    static int wait(pid_t pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool pactl(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"pactl"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv).status == 0;
    }

    // Loads a module; its index, or nothing.
    std::optional<std::uint32_t> load_module(const std::string& name, const std::vector<std::string>& args = {}) const {
        std::vector<std::string> argv{"pactl", "load-module", name};
        argv.insert(argv.end(), args.begin(), args.end());
        auto out = run(argv);
        if (out.status != 0) return std::nullopt;
        try {
            return static_cast<std::uint32_t>(std::stoul(out.out));
        } catch (...) {
            return std::nullopt;
        }
    }

    // The index of the loaded module whose name and arguments contain `needle`
    // ("sink_name=callsink").
    std::optional<std::uint32_t> module_with(const std::string& needle) const {
        std::istringstream lines(run({"pactl", "list", "short", "modules"}).out);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find(needle) == std::string::npos) continue;
            try {
                return static_cast<std::uint32_t>(std::stoul(line));
            } catch (...) {
            }
        }
        return std::nullopt;
    }

    bool unload_module(std::uint32_t index) const { return pactl({"unload-module", std::to_string(index)}); }

private:
    PulseServer() {
        auto base = std::filesystem::temp_directory_path() /
                    ("zel-pulse-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        std::filesystem::permissions(base, std::filesystem::perms::owner_all);
        dir_ = base;
    }

    static int& counter() {
        static int n = 0;
        return n;
    }

    static bool on_path(const std::string& program) {
        const char* path = std::getenv("PATH");
        std::string_view rest = path ? path : "/usr/bin:/bin";
        while (!rest.empty()) {
            auto colon = rest.find(':');
            std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / program;
            if (::access(candidate.c_str(), X_OK) == 0) return true;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return false;
    }

    bool launch(std::string& why) {
        auto log = dir_ / "pulse.log";
        // Its output goes to files, never to a pipe of ours (the daemon outlives the call).
        auto started_pid = spawn({"pulseaudio", "--daemonize=yes", "--exit-idle-time=-1", "-n", "--use-pid-file=yes",
                            "--log-target=file:" + log.string(), "--load=module-native-protocol-unix",
                            "--load=module-null-sink sink_name=callsink", "--load=module-null-source source_name=micsrc"});
        if (started_pid <= 0 || wait(started_pid) != 0) {
            why = "pulseaudio did not start: " + read(dir_ / "stderr.log") + read(log);
            return false;
        }
        // This process's clients (the program's device layer) talk to this daemon from now on.
        ::setenv("PULSE_SERVER", server().c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (dir_ / "pulse").c_str(), 1);
        bool ready = false;
        for (auto until = std::chrono::steady_clock::now() + hang_limit(std::chrono::seconds(10)); !ready;) {
            ready = run({"pactl", "info"}, std::chrono::seconds(2)).status == 0;
            if (ready || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ready || !pactl({"set-default-sink", "callsink"}) || !pactl({"set-default-source", "micsrc"})) {
            why = "pulseaudio does not answer: " + read(dir_ / "stderr.log") + read(log);
            return false;
        }
        std::ifstream pid_file(dir_ / "pulse" / "pid");
        pid_file >> pid_;
        return true;
    }

    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Started with an argument vector (no shell), this server's environment and standard
    // output to `out` (or /dev/null).
    pid_t spawn_with(const std::vector<std::string>& args, int out) const {
        auto replaced = [](std::string_view entry) {
            for (const char* name : {"XDG_RUNTIME_DIR=", "HOME=", "PULSE_SERVER=", "PULSE_RUNTIME_PATH="})
                if (entry.starts_with(name)) return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!replaced(*e)) env.emplace_back(*e);
        env.push_back("XDG_RUNTIME_DIR=" + dir_.string());
        env.push_back("HOME=" + dir_.string());
        env.push_back("PULSE_SERVER=" + server());
        env.push_back("PULSE_RUNTIME_PATH=" + (dir_ / "pulse").string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const auto errors = (dir_ / "stderr.log").string();
        if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    std::filesystem::path dir_;
    pid_t pid_ = 0;
};

} // namespace zel::test
