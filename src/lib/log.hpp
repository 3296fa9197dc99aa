#pragma once
// Logging: every event has a level, a target (the module that logged it), a short
// Portuguese message and named fields. One filter decides what reaches the console and
// the daily file.
//
//   zel::log::info("storage", "banco aberto", {{"caminho", path.string()}});
//   zel::log::warn("auth", "renovação falhou", {{"error", err.message()}, {"tentativa", 2}});
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zel::lib {
class Clock;
}

namespace zel::log {

enum class Level { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

struct Field {
    std::string_view name;
    std::string value;

    Field(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
    Field(std::string_view n, std::string_view v) : name(n), value(v) {}
    Field(std::string_view n, const char* v) : name(n), value(v ? v : "") {}
    template <class T>
        requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
    Field(std::string_view n, T v) : name(n), value(std::to_string(v)) {}
    Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
};

void write(Level level, std::string_view target, std::string_view message, std::span<const Field> fields);
inline void write(Level level, std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
    write(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}
bool enabled(Level level, std::string_view target);

// Writes `line` and a line feed to standard output in one write, under the lock the console's
// log lines take: no log line of another thread can land inside it (for lines another program
// reads, such as the headless shell's address).
void console_line(std::string_view line);

inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::error, t, m, f); }
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::warn, t, m, f); }
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::info, t, m, f); }
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::debug, t, m, f); }
inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::trace, t, m, f); }

// ---- set-up (start-up code and tests) ----

// A parsed filter: a default level and per-target levels ("info", "warn,storage=debug").
class Filter {
public:
    static std::optional<Filter> parse(std::string_view expression);
    static Filter fallback(); // "info"
    bool allows(Level level, std::string_view target) const;

private:
    struct Directive {
        std::string target;
        int max; // 0 = off
    };
    int default_max_ = 3;
    std::vector<Directive> directives_;
};

struct Options {
    Filter filter = Filter::fallback();
    std::shared_ptr<const lib::Clock> clock; // the time of each line; the machine's clock when empty
    bool console = true;
    bool color = true;
    std::optional<std::filesystem::path> directory; // daily files here when set
    std::size_t queue_capacity = 128'000;
};

// Installs the process-wide sink; a second installation is dropped silently.
// Returns whether file output is on.
bool install(const Options& options);

// The program's last step: writes every queued line to the file and joins the writer thread;
// lines logged later are written by their callers.
void shutdown();
// The name of the writer thread.
inline constexpr const char* writer_thread_name = "zel-log";

// The environment variable that holds the filter.
inline constexpr const char* filter_variable = "ZEL_LOG";

// File name of the day's log for a UTC time in ms: "zel.log.YYYY-MM-DD".
std::string file_name_for(std::int64_t utc_ms);

// For tests: waits until the writer thread has written everything queued so far.
void flush_for_tests();
// For tests: how many file lines were dropped because the queue was full.
std::uint64_t dropped_lines();
// For tests: removes the installed sink so another can be installed.
void reset_for_tests();

} // namespace zel::log
