/*
 * Decides whether the system is recent enough for audio capture by running a command once and
 * comparing the version it prints. The child's output passes through a tolerant parser to a
 * threshold test. A failure on the way becomes an empty optional, which the test reads as allowed,
 * and the answer is cached for the life of the process.
 */
#include "lib/system_audio.hpp"

#include "lib/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <mutex>
#include <string>

namespace zel::lib {

namespace {

// std::from_chars takes no leading plus, so one is removed first. The rest must be digits to the
// end: "14b", "-1" and a number above 32 bits give nothing.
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
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    Spawn s;
    s.argv = {"sw_vers", "-productVersion"};
    s.env = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"};
    s.stdout_fd = out[1];
    s.quiet_stderr = true;
    // The parent's write end must be closed before the loop below reads: while it stays open, read
    // does not report the end of the output.
    auto started = spawn(s);
    ::close(out[1]);
    if (!started) {
        ::close(out[0]);
        return std::nullopt;
    }
    const pid_t pid = *started;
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
        // A bad minor part counts as 0, so "14.x" gives 14.0, while a bad major part fails the
        // parse. "14.2.1" gives 14.2.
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
    // 14.1 fails, 14.2 passes, and 15.0 passes on its major number alone.
    return v->first > 14 || (v->first == 14 && v->second >= 2);
}

bool version_allows_system_audio() {
    static std::once_flag once;
    static bool value = true;
    std::call_once(once, [] { value = system_audio_supported_for(macos_version()); });
    return value;
}

} // namespace zel::lib
