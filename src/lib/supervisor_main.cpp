// The supervisor of a program started to live beside the app (`lib::Child`, a plug-in's
// engine): it makes itself a child subreaper, starts the program, and waits. Whatever the
// program starts stays below the supervisor, even a process that leaves its group, calls setsid
// or forks twice and lets its parent end: an orphan goes to the nearest subreaper, not to init.
// When the program ends, when the app stops it (SIGTERM) or when the app itself is gone (the
// parent-death signal, SIGHUP, with another parent), the supervisor kills every process below
// it, reaps its children and ends as the program did: with its exit code, or by its signal
// (SIGKILL when it was stopped).
//
//   zel-supervisor <app pid> <program> [<argument>…]
//
// Descriptor 3 is the start report: the errno of a program that could not be started (the
// supervisor then ends with 127), or nothing before it closes once the program runs. The
// program gets the supervisor's environment, folder, limits and standard streams, every
// signal unblocked and SIGPIPE at its default; the supervisor keeps no copy of the streams.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace {

constexpr int report_fd = 3;

struct Process {
    pid_t parent = 0;
    bool live = false; // not a zombie
};

// Every process of the system by its id, with its parent, as /proc tells it now.
std::unordered_map<pid_t, Process> processes() {
    std::unordered_map<pid_t, Process> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view name = entry->d_name;
        pid_t pid = 0;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(name) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (name) S ppid …": the name may hold ")" itself, so the last one ends it.
        const auto close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size()) continue;
        const char state = text[close + 2];
        pid_t parent = 0;
        std::from_chars(text.data() + close + 4, text.data() + text.size(), parent);
        out[pid] = Process{parent, state != 'Z' && state != 'X' && state != 'x'};
    }
    ::closedir(proc);
    return out;
}

// SIGKILL to every live process below this one; how many it reached.
std::size_t kill_descendants() {
    const pid_t self = ::getpid();
    const auto all = processes();
    std::unordered_set<pid_t> below{self};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, p] : all) {
            if (below.contains(pid) || !below.contains(p.parent)) continue;
            below.insert(pid);
            grew = true;
        }
    }
    std::size_t reached = 0;
    for (pid_t pid : below) {
        if (pid == self || pid <= 1) continue;
        const auto it = all.find(pid);
        if (it != all.end() && it->second.live && ::kill(pid, SIGKILL) == 0) ++reached;
    }
    return reached;
}

void reap_children() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Kills everything below and reaps its children: rounds until nothing below lives, each waiting
// for a child's end (at most 50 ms); a process that cannot die yet (uninterruptible sleep) is
// not waited for past about 5 s.
void end_descendants(int signals) {
    for (int round = 0; round < 100; ++round) {
        const auto reached = kill_descendants();
        reap_children();
        if (reached == 0) break;
        pollfd wake{signals, POLLIN, 0};
        if (::poll(&wake, 1, 50) == 1) {
            signalfd_siginfo info;
            while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            }
        }
    }
    reap_children();
}

[[noreturn]] void refuse(int error) {
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

// Ends the way `status` says the program ended; `stopped`: by SIGKILL.
[[noreturn]] void end_as(bool ended, int status) {
    if (ended && WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    const int sig = ended && WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), sig);
    ::_exit(128 + sig);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    pid_t app = 0;
    const std::string_view app_text = argv[1];
    std::from_chars(app_text.data(), app_text.data() + app_text.size(), app);
    ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);

    // Its end of the report may be gone with the app; the four signals it waits for are read
    // from a descriptor.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t waited;
    sigemptyset(&waited);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&waited, sig);
    if (::sigprocmask(SIG_BLOCK, &waited, nullptr) != 0) refuse(errno);
    const int signals = ::signalfd(-1, &waited, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals < 0) refuse(errno);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGHUP) != 0) refuse(errno);
    if (::getppid() != app) refuse(ESRCH); // the app ended before the parent-death signal was set

    // The program, with every signal unblocked and SIGPIPE at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t program = 0;
    const bool by_path = std::strchr(argv[2], '/') == nullptr;
    const int started = by_path ? posix_spawnp(&program, argv[2], nullptr, &attributes, argv + 2, environ)
                                : posix_spawn(&program, argv[2], nullptr, &attributes, argv + 2, environ);
    posix_spawnattr_destroy(&attributes);
    if (started != 0) refuse(started);
    ::close(report_fd);
    // Its own copies of the streams go, so the program's end is the end of its output.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (null >= 0)
            ::dup2(null, fd);
        else
            ::close(fd);
    }
    if (null > STDERR_FILENO) ::close(null);

    // The program's end, the app's stop, or the app's end.
    int status = 0;
    bool ended = false;
    for (;;) {
        pollfd wait{signals, POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) break;
        signalfd_siginfo info;
        bool stop = false;
        while (!stop && ::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGCHLD) {
                int st = 0;
                pid_t reaped;
                while ((reaped = ::waitpid(-1, &st, WNOHANG)) > 0) {
                    if (reaped != program) continue;
                    status = st;
                    ended = true;
                }
                stop = ended;
            } else if (info.ssi_signo == SIGHUP) {
                stop = ::getppid() != app; // a thread of the app ending changes nothing
            } else {
                stop = true; // SIGTERM, SIGINT
            }
        }
        if (stop) break;
    }
    end_descendants(signals);
    end_as(ended, status);
}
