/*
 * Starts other programs and follows them to their end. `spawn` uses posix_spawn, or fork and exec
 * when resource limits are set; either way the child keeps only its standard streams and, if
 * asked, a report descriptor. `run_to_end` feeds and drains one program itself, under a deadline
 * and size caps. `Child` instead puts a supervisor between the app and the program, hands the
 * pipes to its caller, and kills and reaps when destroyed. A process can be reaped only once, so
 * its status is kept or returned by whichever call reaps it.
 */
#include "lib/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <utility>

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
    // A copy would destroy the same file actions and attributes twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The argument and environment vectors as the exec functions take them, pointing into copies
// that live as long as this object.
struct Vectors {
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;

    // The exec functions want arrays of writable pointers closed by a null one, hence the copied
    // strings and the extra entry. The strings are not touched after this, as growing them would
    // move what the pointers refer to.
    explicit Vectors(const Spawn& s) : args(s.argv), env(s.env) {
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    // The pointers of a copy would still lead into the original's strings.
    Vectors(const Vectors&) = delete;
    Vectors& operator=(const Vectors&) = delete;

    // A name without a slash is looked up along PATH: this process's PATH, not one given in `env`.
    // The callers have checked that there is a first argument.
    bool search_path() const { return args.front().find('/') == std::string::npos; }
};

// The start through fork, for limits posix_spawn cannot set. Between fork and exec the child
// only makes system calls (async-signal-safe); a failure there reaches the parent through a
// close-on-exec pipe as the errno.
zel::Result<pid_t, std::error_code> fork_and_exec(const Spawn& s) {
    // Built before the fork: allocating in the child could wait forever on a heap lock that
    // another thread held at that moment.
    Vectors v(s);
    int report[2];
    // Close-on-exec is what signals success: a working exec closes the child's end, and the parent
    // then reads end of file instead of an errno.
    if (::pipe2(report, O_CLOEXEC) != 0) return std::error_code(errno, std::generic_category());
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before); // no handler of the app runs in the child
    const pid_t pid = ::fork();
    if (pid == 0) {
        // `_exit` skips the exit handlers and leaves alone the stdio buffers copied from the
        // parent, which would otherwise be flushed twice.
        auto fail = [&](int error) {
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(127);
        };
        // The copy dup2 makes does not carry the close-on-exec flag, so it outlives the exec while
        // the original goes.
        if (s.stdin_fd >= 0 && ::dup2(s.stdin_fd, STDIN_FILENO) < 0) fail(errno);
        if (s.stdout_fd >= 0 && ::dup2(s.stdout_fd, STDOUT_FILENO) < 0) fail(errno);
        if (s.stderr_fd >= 0) {
            if (::dup2(s.stderr_fd, STDERR_FILENO) < 0) fail(errno);
        } else if (s.quiet_stderr) {
            const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null < 0 || ::dup2(null, STDERR_FILENO) < 0) fail(errno);
        }
        if (s.report_fd >= 0) {
            // Descriptor 3 is the program's: the start's own report moves out of its way.
            if (report[1] == 3) {
                report[1] = ::fcntl(report[1], F_DUPFD_CLOEXEC, 4);
                if (report[1] < 0) ::_exit(127);
            }
            if (::dup2(s.report_fd, 3) < 0) fail(errno);
        }
        // Makes the child the leader of a group numbered like itself, so a signal to the negative
        // id reaches the whole group.
        if (s.own_group && ::setpgid(0, 0) != 0) fail(errno);
        // Done before the exec, so a relative program path with a slash, such as "bin/tool", is
        // found from the new directory.
        if (!s.working_dir.empty() && ::chdir(s.working_dir.c_str()) != 0) fail(errno);
        for (const auto& limit : s.limits) {
            // Soft and hard limit are set alike, so an unprivileged program cannot raise its own
            // limit again.
            const rlimit value{limit.value, limit.value};
            if (::setrlimit(limit.resource, &value) != 0) fail(errno);
        }
        // Everything from 3 up (4 with a report descriptor) closes at exec; the start's report
        // pipe stays open until then.
        if (::close_range(s.report_fd >= 0 ? 4 : 3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail(errno);
        struct sigaction defaults {};
        // An ignored signal stays ignored across exec, so a program started by an app that ignores
        // SIGPIPE would not end when its reader goes.
        defaults.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &defaults, nullptr);
        // The mask outlives exec as well; without this the program would start with the full mask
        // set before the fork.
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        if (v.search_path())
            ::execvpe(v.argv[0], v.argv.data(), v.envp.data());
        else
            ::execve(v.argv[0], v.argv.data(), v.envp.data());
        // A successful exec does not return, so this line means it failed.
        fail(errno);
    }
    // Saved now, as the calls below may change errno.
    const int fork_error = pid < 0 ? errno : 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return std::error_code(fork_error, std::generic_category());
    }
    // The parent closed its own write end above; with it open, this read would not see the end of
    // the pipe after a successful exec.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // A whole errno means the start failed and the child is ending; it is reaped here, since the
    // caller gets no id to wait for. No bytes means the exec went through.
    if (n == static_cast<ssize_t>(sizeof error)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::error_code(error, std::generic_category());
    }
    return pid;
}

} // namespace

// Returns the child's id, which the caller must reap. The descriptors in `s` are only lent: they
// stay open here, and closing them is up to the caller.
zel::Result<pid_t, std::error_code> spawn(const Spawn& s) {
    if (s.argv.empty() || s.argv.front().empty()) return std::make_error_code(std::errc::invalid_argument);
    if (!s.limits.empty()) return fork_and_exec(s);
    SpawnSetup setup;
    // These functions return the error number instead of setting errno. The first failure is kept
    // in `rc`, and the steps after it are skipped.
    int rc = 0;
    if (s.stdin_fd >= 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, s.stdin_fd, STDIN_FILENO);
    if (rc == 0 && s.stdout_fd >= 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, s.stdout_fd, STDOUT_FILENO);
    if (rc == 0 && s.stderr_fd >= 0)
        rc = posix_spawn_file_actions_adddup2(&setup.actions, s.stderr_fd, STDERR_FILENO);
    else if (rc == 0 && s.quiet_stderr)
        rc = posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0 && s.report_fd >= 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, s.report_fd, 3);
    if (rc == 0 && !s.working_dir.empty()) rc = posix_spawn_file_actions_addchdir_np(&setup.actions, s.working_dir.c_str());
    // After the dup2s above: everything from 3 up (4 with a report descriptor) goes, inherited
    // flags or not.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, s.report_fd >= 0 ? 4 : 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    // Attributes take effect only when their flag is set, so the mask, the defaults and the group
    // each need one here.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (s.own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 stands for the child's own id, as in the fork path.
        if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    if (rc == 0) rc = posix_spawnattr_setflags(&setup.attributes, flags);
    if (rc != 0) return std::error_code(rc, std::generic_category());

    Vectors v(s);
    pid_t pid = 0;
    rc = v.search_path()
             ? posix_spawnp(&pid, v.argv[0], &setup.actions, &setup.attributes, v.argv.data(), v.envp.data())
             : posix_spawn(&pid, v.argv[0], &setup.actions, &setup.attributes, v.argv.data(), v.envp.data());
    if (rc != 0) return std::error_code(rc, std::generic_category());
    return pid;
}

namespace {

// A descriptor closed with its owner.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// A pipe whose both ends close on exec (the child gets its end through dup2).
bool make_pipe(Fd& read_end, Fd& write_end) {
    int ends[2];
    // The flag is set as the pipe is created, so a program started by another thread in between
    // cannot inherit an end.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read_end.fd = ends[0];
    write_end.fd = ends[1];
    return true;
}

// The three standard streams of a child on pipes: the child's ends go to `spawn`, and close
// here once it has started; the app's ends stay (non-blocking when asked).
struct StandardPipes {
    // Named from the child's side: it reads `in_read` and writes `out_write` and `err_write`,
    // while the app keeps the other three.
    Fd in_read, in_write, out_read, out_write, err_read, err_write;

    // Only the numbers go into `s`, so this object must outlive the start. If a later pipe fails,
    // the destructors close those already made.
    bool make(Spawn& s) {
        if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write) || !make_pipe(err_read, err_write))
            return false;
        s.stdin_fd = in_read.fd;
        s.stdout_fd = out_write.fd;
        s.stderr_fd = err_write.fd;
        return true;
    }
    // Call this after the start and before reading: while the app holds the child's write ends,
    // its reads would not see end of file when the program ends.
    void started(bool non_blocking) {
        in_read.reset();
        out_write.reset();
        err_write.reset();
        if (non_blocking)
            for (int fd : {in_write.fd, out_read.fd, err_read.fd}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
};

// SIGPIPE held back in this thread while it writes to a program that may be gone; one that
// arrived meanwhile is taken before the mask is restored.
class HoldSigpipe {
public:
    // A write to a broken pipe raises the signal in the writing thread, so blocking it in this
    // thread is enough, and the write just returns EPIPE.
    HoldSigpipe() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, &before_);
    }
    ~HoldSigpipe() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // A zero timeout only asks for what is already pending. Unblocking without this would
        // deliver the signal after all.
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    HoldSigpipe(const HoldSigpipe&) = delete;
    HoldSigpipe& operator=(const HoldSigpipe&) = delete;

private:
    sigset_t before_;
};

} // namespace

// One loop serves all three pipes and the process, because writing all input before reading could
// block both sides on full pipes. The result holds the exit code, or 128 plus the signal number; a
// time-out or cut output is flagged in the result, not returned as an error. `s` is taken by value
// because the pipe ends are written into it.
zel::Result<RunResult, std::error_code> run_to_end(Spawn s, const RunOptions& options) {
    StandardPipes pipes;
    if (!pipes.make(s)) return std::error_code(errno, std::generic_category());
    HoldSigpipe hold;
    ZEL_TRY(const pid_t pid, spawn(s));
    pipes.started(true);
    auto& in_write = pipes.in_write;
    auto& out_read = pipes.out_read;
    auto& err_read = pipes.err_read;
    // Becomes readable when the program ends, so one poll can wait for that and for the pipes
    // together.
    Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    RunResult result;
    // What goes to standard input next: the given input, or the latest piece of `input_pieces`.
    std::string_view pending = options.input;
    std::array<char, 65536> piece;
    // `pending` may point into `piece`, so the next piece is fetched only when nothing is left to
    // send; earlier it would overwrite unsent bytes.
    auto refill = [&] {
        if (pending.empty() && options.input_pieces) pending = std::string_view(piece.data(), options.input_pieces(piece));
    };
    refill();
    // Without input the program gets end of file at once instead of waiting for some.
    if (pending.empty()) in_write.reset();
    const auto until = std::chrono::steady_clock::now() + options.deadline;
    bool ended = false;
    std::array<char, 65536> buffer;
    auto kill = [&] { ::kill(pid, SIGKILL); };
    while (!ended || out_read.fd >= 0 || err_read.fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // The flag makes this kill happen once; the loop then goes on to collect the remaining
        // output and the status.
        if (left.count() <= 0 && !result.timed_out) {
            result.timed_out = true;
            kill();
        }
        // Closed descriptors are left out, so positions shift from round to round and the entries
        // are told apart by descriptor below.
        std::array<pollfd, 4> watch{};
        nfds_t count = 0;
        auto add = [&](int fd, short events) {
            if (fd >= 0) watch[count++] = pollfd{fd, events, 0};
        };
        add(in_write.fd, POLLOUT);
        add(out_read.fd, POLLIN);
        add(err_read.fd, POLLIN);
        if (!ended) add(process.fd, POLLIN);
        // Without a process descriptor (old kernels) the end is seen by polling every 50 ms.
        int wait_ms = result.timed_out ? 50 : static_cast<int>(std::min<std::int64_t>(left.count(), 1000));
        // After a time-out `left` is no longer positive, and poll takes a negative wait as
        // endless, hence the fixed 50 ms above.
        if (process.fd < 0) wait_ms = std::min(wait_ms, 50);
        if (::poll(watch.data(), count, wait_ms) < 0 && errno != EINTR) break;
        for (nfds_t i = 0; i < count; ++i) {
            const auto& w = watch[i];
            if (w.revents == 0) continue;
            if (w.fd == in_write.fd) {
                const auto n = ::write(w.fd, pending.data(), pending.size());
                // A short write leaves the rest for the next round. Once everything is sent, the
                // pipe is closed so that the program sees the end of its input.
                if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
                refill();
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) in_write.reset();
            } else if (w.fd == out_read.fd || w.fd == err_read.fd) {
                const bool out = w.fd == out_read.fd;
                const auto n = ::read(w.fd, buffer.data(), buffer.size());
                if (n > 0) {
                    auto& text = out ? result.output : result.errors;
                    const auto cap = out ? options.max_output : options.max_errors;
                    // Taking the smaller value first keeps the subtraction from wrapping. With a
                    // cap of 10, 8 bytes held and 5 read, room is 2: two bytes are kept, and since
                    // 5 > 2 the output is marked as cut and the program killed. Surplus error text
                    // is only discarded, and reading goes on so that the program does not block on
                    // a full pipe.
                    const auto room = cap - std::min(cap, text.size());
                    text.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
                    if (out && static_cast<std::size_t>(n) > room && !result.output_cut) {
                        result.output_cut = true;
                        kill();
                    }
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    (out ? out_read : err_read).reset();
                }
            }
        }
        // Without a process descriptor each round has to ask; with one, only a round in which it
        // became ready.
        if (!ended && (process.fd < 0 || std::any_of(watch.begin(), watch.begin() + count, [&](const pollfd& w) {
                           return w.fd == process.fd && w.revents != 0;
                       }))) {
            if (auto status = exit_status(pid)) {
                ended = true;
                result.status = *status;
                // A child of the program may still hold the pipes: what is buffered is read,
                // then nothing more is waited for.
                in_write.reset();
            }
        }
        // With a process descriptor, the round that sees the end is not a quiet one, so the pipes
        // get at least one more pass before the loop can stop here.
        if (ended && count > 0 && std::all_of(watch.begin(), watch.begin() + count, [](const pollfd& w) { return w.revents == 0; }))
            break;
    }
    // Reached when poll itself failed: the program is killed and waited for, so that no zombie
    // remains.
    if (!ended) {
        kill();
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Death by SIGKILL, signal 9, gives 137.
        result.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    return result;
}

std::filesystem::path supervisor_beside_program() {
    std::error_code error;
    // The link names the running program's own file, whatever the working directory; if it cannot
    // be read, the current directory is used.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : self.parent_path()) / "zel-supervisor";
}

// Returns once the supervisor has reported whether the program started, so a failed start shows up
// here as an error. The id kept in the child is the supervisor's, not the program's.
zel::Result<Child, std::error_code> Child::start(Spawn s, const std::filesystem::path& supervisor) {
    if (s.argv.empty() || s.argv.front().empty()) return std::make_error_code(std::errc::invalid_argument);
    StandardPipes pipes;
    if (!pipes.make(s)) return std::error_code(errno, std::generic_category());
    Fd report_read, report_write;
    if (!make_pipe(report_read, report_write)) return std::error_code(errno, std::generic_category());
    if (report_write.fd == 3) {
        // Moved up, so that it becoming descriptor 3 in the child is a real copy.
        Fd moved(::fcntl(report_write.fd, F_DUPFD_CLOEXEC, 4));
        if (moved.fd < 0) return std::error_code(errno, std::generic_category());
        // After the swap `moved` holds descriptor 3 and closes it at the end of this block.
        std::swap(report_write.fd, moved.fd);
    }
    // `wait_blocking` kills the group by this id; without a group of its own there would be none
    // to name.
    s.own_group = true;
    s.report_fd = report_write.fd;
    // The supervisor becomes the program to run: {"git", "status"} started from process 4321 turns
    // into the supervisor's path, "4321", "git", "status".
    s.argv.insert(s.argv.begin(), {supervisor.string(), std::to_string(::getpid())});
    ZEL_TRY(const pid_t supervisor_pid, spawn(s));
    // Must come before the read, which sees the end of the report only when no write end is left
    // open.
    report_write.reset();
    // The supervisor reports the program's start, then closes the report.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report_read.fd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    // A whole errno means the program did not start, and the supervisor is reaped here. An end of
    // file without one means that it runs.
    if (n == static_cast<ssize_t>(sizeof error)) {
        int status = 0;
        while (::waitpid(supervisor_pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::error_code(error, std::generic_category());
    }
    pipes.started(true);
    Child child;
    child.pid_ = supervisor_pid;
    child.process_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, child.pid_, 0));
    if (child.process_fd_ >= 0) close_on_exec(child.process_fd_);
    // Ownership moves to the child; the -1 left behind keeps the pipes' destructors from closing
    // what it now holds.
    child.stdin_ = std::exchange(pipes.in_write.fd, -1);
    child.stdout_ = std::exchange(pipes.out_read.fd, -1);
    child.stderr_ = std::exchange(pipes.err_read.fd, -1);
    return child;
}

// The source is left without id or descriptors, so its destructor neither kills nor closes
// anything.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), process_fd_(std::exchange(other.process_fd_, -1)),
      stdin_(std::exchange(other.stdin_, -1)), stdout_(std::exchange(other.stdout_, -1)),
      stderr_(std::exchange(other.stderr_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The process held until now is killed and reaped first. The check above keeps a
        // self-assignment from ending its own process.
        release();
        pid_ = std::exchange(other.pid_, -1);
        process_fd_ = std::exchange(other.process_fd_, -1);
        stdin_ = std::exchange(other.stdin_, -1);
        stdout_ = std::exchange(other.stdout_, -1);
        stderr_ = std::exchange(other.stderr_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

Child::~Child() { release(); }

void Child::release() {
    for (int* fd : {&stdin_, &stdout_, &stderr_, &process_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    // Blocks until the supervisor has ended. A child already reaped is skipped, as its id may
    // belong to another process by now.
    if (pid_ > 0 && !status_) {
        kill();
        wait_blocking();
    }
    pid_ = -1;
}

// The caller must close what it takes; a second call gives -1.
int Child::take_stdin() { return std::exchange(stdin_, -1); }
int Child::take_stdout() { return std::exchange(stdout_, -1); }
int Child::take_stderr() { return std::exchange(stderr_, -1); }

void Child::kill() {
    // No signal once the child is reaped, because the system may have given its id to another
    // process.
    if (pid_ <= 0 || status_) return;
    // The supervisor kills everything below it and ends (woken first, should anything have
    // stopped it).
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);
}

// The program is seen to have ended first without reaping it, so its id (and with it the
// group's) cannot be reused while what it left running in its group is killed; then reaped.
std::optional<int> Child::poll() {
    if (status_ || pid_ <= 0) return status_;
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    // With WNOHANG, a child still running gives success and leaves the id at zero, which is why
    // `info` starts zeroed.
    if (r == 0 && info.si_pid == 0) return std::nullopt;
    return wait_blocking();
}

// Returns the raw wait status, to be read with `exit_code`. It is stored, so later calls return it
// without waiting; without a process the answer is -1.
int Child::wait_blocking() {
    if (status_ || pid_ <= 0) return status_.value_or(-1);
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r == 0) ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    status_ = reaped == pid_ ? status : -1; // reaped elsewhere: nothing is known of how it ended
    return *status_;
}

// On Linux exit(1) arrives as 256 and gives 1, while death by SIGKILL arrives as 9 and gives
// nothing, like the -1 for an unknown end.
std::optional<int> exit_code(int wait_status) {
    if (wait_status == -1 || !WIFEXITED(wait_status)) return std::nullopt;
    return WEXITSTATUS(wait_status);
}

// Returns only when the exec failed, and then puts back the signal state it changed. Of `s`, only
// the arguments and the environment are used.
std::error_code replace_process(const Spawn& s) {
    if (s.argv.empty() || s.argv.front().empty()) return std::make_error_code(std::errc::invalid_argument);
    Vectors v(s);
    // Text still in stdio buffers would vanish with this process's memory.
    std::fflush(nullptr);
    // Close-on-exec rather than closed: should execve fail, this process still has its files.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // For kernels that do not know the call or its flag: each possible descriptor is marked in
        // turn.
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
    // Read before the two calls below can change errno.
    std::error_code error(errno, std::generic_category());
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGPIPE, &before, nullptr);
    return error;
}

// Asks without waiting: nothing while the process runs, then its exit code or 128 plus the signal.
// The call that returns a status also reaps, so another one for the same id gives -1.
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

// Unset names are left out, while one set to nothing is kept as "NAME=".
std::vector<std::string> environment_of(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* name : names) {
        if (const char* v = std::getenv(name)) out.push_back(std::string(name) + "=" + v);
    }
    return out;
}

bool close_on_exec(int fd) {
    // The present flags are read first, so that setting this one keeps the others.
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return false;
    return (flags & FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

// No pause means accept again at once: the error concerned one connection or passed by itself.
// Others, such as running out of descriptors, would come straight back, and the 100 ms keep the
// accept loop from spinning. The category is checked because the same number means something else
// in another one.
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
