#pragma once
// A helper program started for one test (a private X server, a private bus): it writes one
// line to descriptor 5 when it is ready, and is stopped with SIGTERM when the object goes.
// Its standard streams go to /dev/null.
#include "support/hang_limit.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace zel::test {

class Daemon {
public:
    // `args` are the whole argument vector; the line is waited for at most `limit` (a guard
    // against a helper that hangs: support/hang_limit.hpp).
    Daemon(const char* path, const std::vector<std::string>& args, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + hang_limit(limit);
        if (::access(path, X_OK) != 0) return;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 5);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, path, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        auto left = [&] {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            return static_cast<int>(std::max<std::chrono::milliseconds::rep>(ms.count(), 0));
        };
        while (pid_ > 0 && ::poll(&p, 1, left()) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            line_ += c;
        }
        ::close(fds[0]);
    }
    ~Daemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // What it wrote when ready; empty when it did not start.
    const std::string& line() const { return line_; }

private:
    pid_t pid_ = -1;
    std::string line_;
};

} // namespace zel::test
