#pragma once
// Starting other programs, and keeping the app's descriptors out of them.
//
//   lib::Spawn s{.argv = {"xdg-open", url}, .env = lib::environment_of({"PATH", "HOME"})};
//   auto pid = lib::spawn(s);           // or the error of posix_spawn
//
//   lib::replace_process(s);           // this process becomes that program (same id); returns only on failure
//
// A started program gets an argument vector (never a shell), the environment it is given,
// the default disposition of SIGPIPE (which the app ignores), an empty signal mask, and
// no descriptor but standard input, output and error: every other one is closed in the
// child, whatever flags it was opened with. Descriptors the app opens itself are
// close-on-exec as well (`close_on_exec` for those that libraries open without the flag).
#include "domain/result.hpp"
#include <sys/types.h>

#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zel::lib {

struct Spawn {
    std::vector<std::string> argv; // argv[0]: a path, or a name looked up in PATH
    std::vector<std::string> env;  // "NAME=value"
    int stdout_fd = -1;            // becomes standard output when set
    bool quiet_stderr = false;     // standard error to /dev/null
};

zel::Result<pid_t, std::error_code> spawn(const Spawn& spawn);

// Runs `spawn.argv` in place of this process, under the same rules (descriptors from 3 up
// closed, SIGPIPE back to its default, no blocked signal; `stdout_fd` and `quiet_stderr` are
// not used). Answers only when that failed: the error of execve.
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
