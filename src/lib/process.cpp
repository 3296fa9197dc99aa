#include "lib/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zel::lib {

namespace {

// The file actions and attributes every start shares; freed however the start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

zel::Result<pid_t, std::error_code> spawn(const Spawn& s) {
    if (s.argv.empty() || s.argv.front().empty()) return std::make_error_code(std::errc::invalid_argument);
    SpawnSetup setup;
    int rc = 0;
    if (s.stdout_fd >= 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, s.stdout_fd, STDOUT_FILENO);
    if (rc == 0 && s.quiet_stderr)
        rc = posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // After the dup2 above: everything from 3 up goes, inherited flags or not.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    if (rc == 0) rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc != 0) return std::error_code(rc, std::generic_category());

    std::vector<std::string> args = s.argv, env = s.env;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const bool search = args.front().find('/') == std::string::npos;
    rc = search ? posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data())
                : posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (rc != 0) return std::error_code(rc, std::generic_category());
    return pid;
}

std::vector<std::string> environment_of(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* name : names) {
        if (const char* v = std::getenv(name)) out.push_back(std::string(name) + "=" + v);
    }
    return out;
}

bool close_on_exec(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return false;
    return (flags & FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

std::optional<std::chrono::milliseconds> accept_pause(const boost::system::error_code& error) {
    if (!error) return std::nullopt;
    if (error.category() == boost::system::system_category()) {
        switch (error.value()) {
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case EINTR:
        case EAGAIN:
            return std::nullopt;
        default: break;
        }
    }
    return std::chrono::milliseconds(100);
}

} // namespace zel::lib
