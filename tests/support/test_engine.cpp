// A small plug-in engine for tests. Its arguments are steps, run in order:
//   env          prints "env:NAME=value" for each variable of its environment
//   cwd          prints "cwd:<its working folder>"
//   lines        prints "a\r\n", "b\n" and "c" (no line end), then exits 0
//   long=N       prints a line of N bytes "x", then "depois"
//   errors=N     prints N lines to standard error
//   echo         prints each line of standard input back as it comes
//   ignore       after the end of its input, waits until it is killed
//   exit=N       exits with N
//   bytes=HEX    writes the bytes of HEX (no line end)
//   stamped=N:L  prints N lines of L bytes, each beginning with the monotonic clock in
//                nanoseconds and a space (for delivery times)
//   detach       starts a process in a session of its own (setsid) that waits until it is
//                killed, and prints "detached:<its id>" (as the system's /proc names it, also
//                when the engine runs in a process-id namespace of its own)
//   kill-parent  sends SIGKILL to its parent (the process that started it) and prints
//                "parent-killed:<0 or the errno>"
//   flood        prints "y" lines as fast as it can until its output breaks
//   flood-errors the same on standard error
// Without "exit=", it exits 0 at the end of its steps.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::exit(70);
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        auto value = [&](const char* prefix) { return std::strtoull(step.c_str() + std::strlen(prefix), nullptr, 10); };
        if (step == "env") {
            for (char** e = environ; *e; ++e) write_all(1, std::string("env:") + *e + "\n");
        } else if (step == "cwd") {
            char here[4096];
            write_all(1, std::string("cwd:") + (::getcwd(here, sizeof here) ? here : "?") + "\n");
        } else if (step == "lines") {
            write_all(1, "a\r\n");
            write_all(1, "b\n");
            write_all(1, "c");
            return 0;
        } else if (step.rfind("long=", 0) == 0) {
            write_all(1, std::string(value("long="), 'x') + "\ndepois\n");
        } else if (step.rfind("errors=", 0) == 0) {
            const auto n = value("errors=");
            std::string all;
            for (unsigned long long k = 0; k < n; ++k) all += "erro " + std::to_string(k) + "\n";
            write_all(2, all);
        } else if (step == "echo") {
            std::string line;
            char c;
            while (::read(0, &c, 1) == 1) {
                line += c;
                if (c == '\n') {
                    write_all(1, line);
                    line.clear();
                }
            }
            if (!line.empty()) write_all(1, line);
        } else if (step == "ignore") {
            char buffer[4096];
            while (::read(0, buffer, sizeof buffer) > 0) {
            }
            for (;;) ::pause();
        } else if (step.rfind("exit=", 0) == 0) {
            return static_cast<int>(value("exit="));
        } else if (step.rfind("stamped=", 0) == 0) {
            const auto count = value("stamped=");
            const auto length = std::strtoull(step.c_str() + step.find(':') + 1, nullptr, 10);
            std::string batch;
            for (unsigned long long k = 0; k < count; ++k) {
                timespec now{};
                ::clock_gettime(CLOCK_MONOTONIC, &now);
                std::string line = std::to_string(static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec) + " ";
                if (line.size() < length) line.append(length - line.size(), 'x');
                line += '\n';
                write_all(1, line);
            }
        } else if (step == "detach") {
            int ready[2];
            if (::pipe(ready) != 0) return 71;
            const pid_t pid = ::fork();
            if (pid < 0) return 71;
            if (pid == 0) {
                ::setsid();
                // Its id as /proc tells it (the first field of its stat), which is the
                // system's even inside a namespace of its own.
                char stat[64] = {};
                const int self = ::open("/proc/self/stat", O_RDONLY);
                const auto got = self >= 0 ? ::read(self, stat, sizeof stat - 1) : -1;
                const std::string id = got > 0 ? std::string(stat, static_cast<std::size_t>(got)).substr(0, std::string(stat).find(' ')) : "0";
                const int null = ::open("/dev/null", O_RDWR);
                for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
                (void)!::write(ready[1], id.data(), id.size());
                ::close(ready[1]);
                for (;;) ::pause();
            }
            ::close(ready[1]);
            std::string id;
            char c;
            while (::read(ready[0], &c, 1) == 1) id += c; // in its own session before it is named
            ::close(ready[0]);
            write_all(1, "detached:" + id + "\n");
        } else if (step == "kill-parent") {
            const int error = ::kill(::getppid(), SIGKILL) == 0 ? 0 : errno;
            write_all(1, "parent-killed:" + std::to_string(error) + "\n");
        } else if (step == "flood" || step == "flood-errors") {
            std::string batch;
            for (int k = 0; k < 32'768; ++k) batch += "y\n";
            for (;;) write_all(step == "flood" ? 1 : 2, batch);
        } else if (step.rfind("bytes=", 0) == 0) {
            std::string bytes;
            for (std::size_t k = 6; k + 1 < step.size(); k += 2) bytes += static_cast<char>(std::stoi(step.substr(k, 2), nullptr, 16));
            write_all(1, bytes);
        }
    }
    return 0;
}
