#include "lib/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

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

// The argument and environment vectors as the exec functions take them, pointing into copies
// that live as long as this object.
struct Vectors {
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;

    explicit Vectors(const Spawn& s) : args(s.argv), env(s.env) {
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    Vectors(const Vectors&) = delete;
    Vectors& operator=(const Vectors&) = delete;

    bool search_path() const { return args.front().find('/') == std::string::npos; }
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

    Vectors v(s);
    pid_t pid = 0;
    rc = v.search_path()
             ? posix_spawnp(&pid, v.argv[0], &setup.actions, &setup.attributes, v.argv.data(), v.envp.data())
             : posix_spawn(&pid, v.argv[0], &setup.actions, &setup.attributes, v.argv.data(), v.envp.data());
    if (rc != 0) return std::error_code(rc, std::generic_category());
    return pid;
}

std::error_code replace_process(const Spawn& s) {
    if (s.argv.empty() || s.argv.front().empty()) return std::make_error_code(std::errc::invalid_argument);
    Vectors v(s);
    std::fflush(nullptr);
    // Close-on-exec rather than closed: should execve fail, this process still has its files.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3, last = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < last; ++fd) close_on_exec(fd);
    }
    sigset_t none;
    sigemptyset(&none);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    struct sigaction before {};
    ::sigaction(SIGPIPE, &defaults, &before);
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, &none, &mask);
    if (v.search_path())
        ::execvpe(v.argv[0], v.argv.data(), v.envp.data());
    else
        ::execve(v.argv[0], v.argv.data(), v.envp.data());
    std::error_code error(errno, std::generic_category());
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGPIPE, &before, nullptr);
    return error;
}

std::optional<int> exit_status(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return std::nullopt;
    if (r < 0) return -1; // not our child, or already reaped
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::nullopt;
}

std::vector<std::string> whole_environment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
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
