// The supervisor of a program started to live beside the app (`lib::Child`, a plug-in's
// engine): it starts the program where nothing the program starts can outlive it, and waits.
//
// Where the kernel lets it (as root, or as any user with user namespaces), the program runs in
// a process-id namespace of its own, inside a user namespace that maps only the supervisor's
// own user: a first process, the namespace's init, starts it and reaps what is orphaned there.
// When that init ends, the kernel kills every process of the namespace, whatever group or
// session it made for itself; and from inside, no signal reaches the init it did not ask for
// (`kill -9 $PPID` from the program does nothing), nor anything outside the namespace. The init
// ends when the program does, and is killed when the supervisor is stopped or dies.
//
// Elsewhere the supervisor is itself a child subreaper: whatever the program starts stays
// below it, even a process that leaves its group, calls setsid or forks twice and lets its
// parent end, since an orphan goes to the nearest subreaper. It then guards itself: the
// program runs in a process group of its own under a system-call filter that refuses every
// signal, trace or memory write aimed at the supervisor or its group, and every signal to all
// processes at once (`kill(-1, …)`), so it cannot be removed from above what it started.
//
// When the program ends, when the app stops it (SIGTERM) or when the app itself is gone (the
// parent-death signal, SIGHUP, with another parent), the supervisor ends everything below it,
// reaps its children and ends as the program did: with its exit code, or by its signal
// (SIGKILL when it was stopped).
//
//   zel-supervisor <app pid> <program> [<argument>…]
//
// Descriptor 3 is the start report: the errno of a program that could not be started (the
// supervisor then ends with 127), or nothing before it closes once the program runs. Started
// without it, or with too few arguments, the supervisor says so on standard error and ends
// with 2. The program gets the supervisor's environment, folder, limits and standard streams,
// every signal unblocked and SIGPIPE at its default; the supervisor keeps no copy of the streams.
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace {

constexpr int report_fd = 3;
constexpr int usage_status = 2;

// One line on standard error (whatever that is).
void say(std::string_view text) {
    std::string line = "zel-supervisor: " + std::string(text) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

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

// Takes every signal waiting on the descriptor; false when the descriptor is unusable.
bool drain(int signals) {
    signalfd_siginfo info;
    ssize_t n;
    while ((n = ::read(signals, &info, sizeof info)) == static_cast<ssize_t>(sizeof info)) {
    }
    return n >= 0 || errno == EAGAIN || errno == EINTR;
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
        if (::poll(&wake, 1, 50) == 1) drain(signals);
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

// Standard input, output and error become /dev/null: the program's end is the end of its
// output, whoever else held the streams.
void let_go_of_streams() {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (null >= 0)
            ::dup2(null, fd);
        else
            ::close(fd);
    }
    if (null > STDERR_FILENO) ::close(null);
}

// The program, with every signal unblocked and SIGPIPE at its default; 0 or the start's errno.
int start_program(char** argv, pid_t& program) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const bool by_path = std::strchr(argv[0], '/') == nullptr;
    const int started = by_path ? posix_spawnp(&program, argv[0], nullptr, &attributes, argv, environ)
                                : posix_spawn(&program, argv[0], nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    return started;
}

// ---- inside a namespace of its own ----

bool write_file(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole;
}

// Makes the next child the init of a new process-id namespace: inside a user namespace that
// maps this user to itself (which needs no privilege where the kernel allows such namespaces,
// and keeps a root program from reaching outside), else as root alone. False when neither is
// allowed here.
bool enter_own_namespace() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0) {
        // Its files stay its own: the user and group map to themselves.
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
        write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
        return true;
    }
    return ::unshare(CLONE_NEWPID) == 0;
}

// The namespace's init: starts the program, reaps whatever ends in the namespace, and once the
// program has ended tells the supervisor how (its wait status, on `status_out`) and ends, which
// ends everything left in the namespace. Killed if the supervisor dies.
[[noreturn]] void run_init(char** program_argv, int signals, int supervisor_link, int status_out) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    pollfd gone{supervisor_link, POLLIN, 0};
    if (::poll(&gone, 1, 0) == 1) ::_exit(127); // the supervisor died before the line above
    pid_t program = 0;
    if (const int error = start_program(program_argv, program); error != 0) {
        const int status = 127 << 8;
        (void)!::write(status_out, &status, sizeof status);
        refuse(error);
    }
    ::close(report_fd);
    let_go_of_streams();
    for (;;) {
        pollfd wait{signals, POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) ::_exit(127);
        if ((wait.revents & POLLNVAL) || !drain(signals)) ::_exit(127);
        int st = 0;
        pid_t reaped;
        while ((reaped = ::waitpid(-1, &st, WNOHANG)) > 0) {
            if (reaped != program) continue;
            (void)!::write(status_out, &st, sizeof st);
            ::_exit(0);
        }
    }
}

// ---- the guard where there is no namespace ----

#if defined(__x86_64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t native_arch = AUDIT_ARCH_AARCH64;
#else
#error "the supervisor's guard names the system calls of x86-64 and AArch64 only"
#endif

// A system-call filter (classic BPF) that refuses, with EPERM, every call of `nr` whose argument
// `arg` (its low 32 bits: all of these are ints) is one of `values`.
void refuse_aimed_at(std::vector<sock_filter>& f, long nr, unsigned arg, std::initializer_list<std::uint32_t> values) {
    const auto m = static_cast<std::uint8_t>(values.size());
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, static_cast<std::uint8_t>(m + 3)));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * arg)));
    std::uint8_t j = 0;
    for (std::uint32_t v : values) f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, v, static_cast<std::uint8_t>(m - j++), 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
}

// In the program's process, before it starts: nothing it runs may signal, trace or write into
// `supervisor`, signal or join its group, nor signal every process at once. Signals through process
// descriptors are not available to it at all (it cannot be told what they point at).
bool guard(pid_t supervisor) {
    const auto self = static_cast<std::uint32_t>(supervisor);
    const auto group = static_cast<std::uint32_t>(-supervisor);
    const std::uint32_t everyone = static_cast<std::uint32_t>(-1);
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_arch, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS)); // another architecture's calls
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1)); // x32 numbers
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
#endif
    refuse_aimed_at(f, SYS_kill, 0, {self, group, everyone});
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    refuse_aimed_at(f, SYS_tkill, 0, {self});
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    refuse_aimed_at(f, SYS_tgkill, 0, {self});
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    refuse_aimed_at(f, SYS_rt_sigqueueinfo, 0, {self, group});
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    refuse_aimed_at(f, SYS_rt_tgsigqueueinfo, 0, {self});
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    refuse_aimed_at(f, SYS_ptrace, 1, {self});
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    refuse_aimed_at(f, SYS_process_vm_writev, 0, {self});
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    refuse_aimed_at(f, SYS_setpgid, 1, {self}); // joining its group, which kill(0, …) would then reach
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(f.size()), f.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// The program in a group of its own under the guard (forked: this process has one thread); 0
// or the start's errno.
int start_guarded(char** argv, pid_t& program) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t supervisor = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (pid == 0) {
        auto fail = [&](int error) {
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        };
        if (::setpgid(0, 0) != 0) fail(errno);
        if (!guard(supervisor)) fail(errno);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (std::strchr(argv[0], '/') == nullptr)
            ::execvp(argv[0], argv);
        else
            ::execv(argv[0], argv);
        fail(errno);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    program = pid;
    return 0;
}

// What the waiting loop heard.
enum class Heard { Nothing, Child, Stop };

// Reads the signals that arrived: a child's end, a stop (SIGTERM, SIGINT, the app gone), or
// nothing that matters. A descriptor that broke counts as a stop.
Heard listen(int signals, pid_t app) {
    pollfd wait{signals, POLLIN, 0};
    if (::poll(&wait, 1, -1) < 0) return errno == EINTR ? Heard::Nothing : Heard::Stop;
    if (wait.revents & (POLLNVAL | POLLERR)) return Heard::Stop;
    Heard heard = Heard::Nothing;
    signalfd_siginfo info;
    ssize_t n;
    while ((n = ::read(signals, &info, sizeof info)) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGCHLD) {
            if (heard == Heard::Nothing) heard = Heard::Child;
        } else if (info.ssi_signo != SIGHUP || ::getppid() != app) { // a thread of the app ending changes nothing
            return Heard::Stop; // SIGTERM, SIGINT, the app gone
        }
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return Heard::Stop;
    return heard;
}

} // namespace

int main(int argc, char** argv) {
    pid_t app = 0;
    if (argc >= 3) {
        const std::string_view app_text = argv[1];
        auto [end, ec] = std::from_chars(app_text.data(), app_text.data() + app_text.size(), app);
        if (ec != std::errc() || end != app_text.data() + app_text.size()) app = 0;
    }
    if (app <= 0) {
        say("uso: zel-supervisor <pid do app> <programa> [<argumento>…]");
        return usage_status;
    }
    // Without the report every descriptor opened below could take its number and be closed as
    // the report: started by hand, it says so instead.
    if (::fcntl(report_fd, F_SETFD, FD_CLOEXEC) != 0) {
        say("o descritor 3 (o relato do início) não está aberto: só o app me inicia");
        return usage_status;
    }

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
    if (::getppid() != app) { // the app ended before the parent-death signal was set, or never started it
        say("o processo " + std::to_string(app) + " não é quem me iniciou");
        refuse(ESRCH);
    }

    int status = 0;
    bool ended = false;
    if (enter_own_namespace()) {
        // The link tells the init that the supervisor is gone; the init tells how the program ended.
        int link[2], told[2];
        if (::pipe2(link, O_CLOEXEC) != 0 || ::pipe2(told, O_CLOEXEC | O_NONBLOCK) != 0) refuse(errno);
        const pid_t init = ::fork();
        if (init < 0) refuse(errno);
        if (init == 0) {
            ::close(link[1]);
            ::close(told[0]);
            run_init(argv + 2, signals, link[0], told[1]);
        }
        ::close(link[0]);
        ::close(told[1]);
        ::close(report_fd); // the init's copy closes once the program runs
        let_go_of_streams();
        bool stop = false;
        while (!stop) {
            const Heard heard = listen(signals, app);
            stop = heard == Heard::Stop;
            int st = 0;
            if (::waitpid(init, &st, WNOHANG) == init) {
                ended = ::read(told[0], &status, sizeof status) == static_cast<ssize_t>(sizeof status);
                reap_children();
                end_as(ended, status);
            }
        }
        // Killing the init ends the namespace: it is reaped once everything in it has gone.
        ::kill(init, SIGKILL);
        while (::waitpid(init, nullptr, 0) < 0 && errno == EINTR) {
        }
        reap_children();
        end_as(false, 0);
    }

    ::prctl(PR_SET_DUMPABLE, 0); // nothing of its user may trace it or write into its memory
    pid_t program = 0;
    if (const int error = start_guarded(argv + 2, program); error != 0) refuse(error);
    ::close(report_fd);
    let_go_of_streams();

    // The program's end, the app's stop, or the app's end.
    for (bool stop = false; !stop;) {
        const Heard heard = listen(signals, app);
        stop = heard == Heard::Stop;
        int st = 0;
        pid_t reaped;
        while ((reaped = ::waitpid(-1, &st, WNOHANG)) > 0) {
            if (reaped != program) continue;
            status = st;
            ended = true;
            stop = true;
        }
    }
    end_descendants(signals);
    end_as(ended, status);
}
