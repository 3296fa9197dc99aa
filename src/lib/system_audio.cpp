#include "lib/system_audio.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <mutex>
#include <string>

extern char** environ;

namespace zel::lib {

namespace {

std::optional<std::uint32_t> parse_piece(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n, 10);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return n;
}

std::optional<std::string> run_sw_vers() {
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char arg0[] = "sw_vers";
    char arg1[] = "-productVersion";
    char* argv[] = {arg0, arg1, nullptr};
    char path_env[] = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
    char* envp[] = {path_env, nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "sw_vers", &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    char buf[256];
    for (;;) {
        auto n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

} // namespace

std::optional<OsVersion> parse_macos_version(std::string_view output) {
    // Bytes that are not valid UTF-8 never parse as digits, so no decoding is needed.
    std::string_view s = output;
    auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos) return std::nullopt;
    s = s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
    auto dot = s.find('.');
    auto major = parse_piece(s.substr(0, dot));
    if (!major) return std::nullopt;
    std::uint32_t minor = 0;
    if (dot != std::string_view::npos) {
        auto rest = s.substr(dot + 1);
        auto minor_piece = rest.substr(0, rest.find('.'));
        minor = parse_piece(minor_piece).value_or(0);
    }
    return OsVersion{*major, minor};
}

std::optional<OsVersion> macos_version() {
    auto out = run_sw_vers();
    if (!out) return std::nullopt;
    return parse_macos_version(*out);
}

bool system_audio_supported_for(std::optional<OsVersion> v) {
    if (!v) return true;
    return v->first > 14 || (v->first == 14 && v->second >= 2);
}

bool version_allows_system_audio() {
    static std::once_flag once;
    static bool value = true;
    std::call_once(once, [] { value = system_audio_supported_for(macos_version()); });
    return value;
}

} // namespace zel::lib
