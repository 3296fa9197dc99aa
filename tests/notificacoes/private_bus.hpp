/*
 * The constructor does the set-up in one go: it writes a configuration, spawns the daemon and
 * blocks while reading the address back through a pipe. When mkdtemp, pipe2 or the spawn fails,
 * the address stays empty, so callers check it first. The destructor ends the daemon before
 * deleting the directory that holds its socket.
 */
#pragma once
// A private session bus for one test: a `dbus-daemon` of its own on a socket in a temporary
// directory, with no service that the bus could start. Stopped when the object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace zel::test {

class PrivateBus {
public:
    PrivateBus() {
        // mkdtemp overwrites the six X's in place, so afterwards this string holds the real
        // directory name.
        std::string templ = (std::filesystem::temp_directory_path() / "zel-bus-XXXXXX").string();
        if (!::mkdtemp(templ.data())) return;
        dir_ = templ;
        auto config = dir_ / "session.conf";
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << dir_.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 5 must match --print-address=5 below; the duplicate survives the exec, unlike
        // the O_CLOEXEC originals.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 5);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string config_arg = "--config-file=" + config.string();
        const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=5", nullptr};
        if (::posix_spawn(&pid_, "/usr/bin/dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // With the parent's write end closed, a daemon that exits early gives end of file and ends
        // the loop. The 10 seconds limit each wait for a byte, not the whole read.
        pollfd p{fds[0], POLLIN, 0};
        while (pid_ > 0 && ::poll(&p, 1, 10'000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            address_ += c;
        }
        ::close(fds[0]);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // The error_code overload reports a failed removal without throwing from the destructor.
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // A copy would signal the same process and delete the same directory a second time.
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }

private:
    // Stays -1 without a daemon; the checks for > 0 matter because kill(-1) would signal every
    // process the user may signal.
    pid_t pid_ = -1;
    std::filesystem::path dir_;
    std::string address_;
};

} // namespace zel::test
