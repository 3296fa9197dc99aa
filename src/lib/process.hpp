#pragma once
// Starting other programs, and keeping the app's descriptors out of them.
//
//   lib::Spawn s{.argv = {"xdg-open", url}, .env = lib::environment_of({"PATH", "HOME"})};
//   auto pid = lib::spawn(s);           // or the error of posix_spawn
//
//   lib::replace_process(s);           // this process becomes that program (same id); returns only on failure
//
//   auto done = lib::run_to_end(s, {.input = bytes, .deadline = 30s});   // blocking: pipes, limits, a kill
//
//   auto child = lib::Child::start(s, lib::supervisor_beside_program());   // long-lived: three pipes,
//                                            // a process descriptor, under a supervisor
//   co_await child->wait(executor);          // the exit, awaited; dropping `child` ends it and
//                                            // everything it started
//
// A started program gets an argument vector (never a shell), the environment it is given,
// the default disposition of SIGPIPE (which the app ignores), an empty signal mask, and
// no descriptor but standard input, output and error: every other one is closed in the
// child, whatever flags it was opened with. Descriptors the app opens itself are
// close-on-exec as well (`close_on_exec` for those that libraries open without the flag).
// Resource limits, when asked for, are set in the child before the program starts (the start
// then forks, since posix_spawn cannot set them).
#include "domain/result.hpp"
#include <sys/resource.h>
#include <sys/types.h>

#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zel::lib {

// A resource limit set in the child before the program starts (soft and hard alike), e.g.
// {RLIMIT_CPU, 30}.
struct ResourceLimit {
    int resource = 0;
    rlim_t value = 0;
};

struct Spawn {
    std::vector<std::string> argv; // argv[0]: a path, or a name looked up in PATH
    std::vector<std::string> env;  // "NAME=value"
    int stdin_fd = -1;             // becomes standard input when set
    int stdout_fd = -1;            // becomes standard output when set
    int stderr_fd = -1;            // becomes standard error when set
    bool quiet_stderr = false;     // standard error to /dev/null (when `stderr_fd` is not set)
    std::vector<ResourceLimit> limits;
    std::string working_dir;       // the child's current folder when set (the start fails when it cannot enter it)
    bool own_group = false;        // the child leads a new process group, so the whole tree can be ended
    int report_fd = -1;            // becomes descriptor 3 when set: a program of ours that reports back there
};

zel::Result<pid_t, std::error_code> spawn(const Spawn& spawn);

// A program run to its end with its standard streams on pipes (`run_to_end`).
struct RunOptions {
    std::string_view input;                    // written to standard input, which is then closed
    // Instead of `input`, for input not held whole: fills the buffer with the next bytes of
    // standard input and answers how many (0: the end, and standard input is closed).
    std::function<std::size_t(std::span<char>)> input_pieces;
    std::chrono::milliseconds deadline{30000}; // wall-clock time after which it is killed (SIGKILL)
    std::size_t max_output = 1 << 20;          // bytes of standard output kept; more kills it
    std::size_t max_errors = 64 << 10;         // bytes of standard error kept; the rest is dropped
};

struct RunResult {
    int status = 0;             // as `exit_status`: the exit code, or 128 + the signal
    bool timed_out = false;     // killed at the deadline
    bool output_cut = false;    // killed for writing more than `max_output`
    std::string output, errors; // what it wrote to standard output and standard error
};

// Starts `spawn` (its own descriptor fields are replaced by the pipes), feeds it `input`,
// gathers its output and waits for it to end, killing it at the deadline. Blocking: call it
// from the blocking pool. SIGPIPE is held back in the calling thread while it writes. Fails
// only when the program could not be started.
zel::Result<RunResult, std::error_code> run_to_end(Spawn spawn, const RunOptions& options);

// The supervisor program (`zel-supervisor`) beside this process's own program.
std::filesystem::path supervisor_beside_program();

// A program started to live beside the app (a plug-in engine): its standard streams on pipes
// whose app ends are non-blocking and close on exec, and a process descriptor that tells when
// it ends. It runs under the supervisor program (src/lib/supervisor_main.cpp), in a process
// group of its own, which `pid()` and the descriptor name: the program runs in a process-id
// namespace of its own where the kernel allows one (else below the supervisor as a child
// subreaper, guarded against signals aimed at it), so everything it starts, even what leaves its
// group or session or kills its parent, goes with it when the program ends, when it is killed
// or when the app is gone. The supervisor ends as the program did. Dropping the handle kills it
// all and reaps the supervisor. Not copyable; movable.
class Child {
public:
    // Starts `spawn` under `supervisor` with its descriptor fields replaced by the pipes and
    // `own_group` set. Fails as the start of the program itself failed (its errno), or when
    // the supervisor cannot start.
    [[nodiscard]] static zel::Result<Child, std::error_code> start(Spawn spawn, const std::filesystem::path& supervisor);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // The process descriptor (readable once the program has ended); -1 when the kernel has none.
    int process_fd() const { return process_fd_; }
    // The app's ends of the pipes, taken once (-1 afterwards); the caller closes them.
    int take_stdin();
    int take_stdout();
    int take_stderr();

    // Ends the program and everything below it (the supervisor's SIGTERM); nothing once it has
    // been reaped.
    void kill();
    // The wait status as waitpid gives it once the program has ended (reaped then); none while
    // it runs. Later calls answer the same status.
    std::optional<int> poll();
    // Blocks until the program has ended and answers its wait status.
    int wait_blocking();

private:
    Child() = default;
    void release();
    pid_t pid_ = -1;
    int process_fd_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::optional<int> status_;
};

// The exit code of a wait status when the program exited by itself (0-255); none when a
// signal ended it.
std::optional<int> exit_code(int wait_status);

// Runs `spawn.argv` in place of this process, under the same rules (descriptors from 3 up
// closed, SIGPIPE back to its default, no blocked signal; the descriptor fields, `quiet_stderr`
// and `limits` are not used). Answers only when that failed: the error of execve.
std::error_code replace_process(const Spawn& spawn);

// The exit status of a started program once it has ended (128 + the signal for one that was
// killed); none while it runs. Reaps it.
std::optional<int> exit_status(pid_t pid);

// Every variable of this process's environment, as "NAME=value".
std::vector<std::string> whole_environment();

// "NAME=value" for each listed variable that is set in this process.
std::vector<std::string> environment_of(std::initializer_list<const char*> names);

// Sets FD_CLOEXEC on a descriptor; false when the descriptor is not open.
bool close_on_exec(int fd);

// How long an accept loop waits after `error` before it accepts again: nothing for a
// connection that failed on its own (the next one may be fine); a pause for everything
// else, above all running out of descriptors, where the waiting connection stays queued
// and every accept would fail at once, spinning a core until descriptors are free.
std::optional<std::chrono::milliseconds> accept_pause(const boost::system::error_code& error);

} // namespace zel::lib
