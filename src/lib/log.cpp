/*
 * Turns a log call into one escaped, timestamped line and sends it to standard output on the
 * caller's thread and, through a bounded queue, to a file per UTC day that a separate thread
 * writes. `install` publishes one finished sink through an atomic shared pointer, and `write`
 * holds its own reference to it, so a sink removed meanwhile lives until the call ends. The filter
 * is asked before any text is built. `shutdown` drains the queue but leaves the sink in place,
 * after which callers write their file lines themselves.
 */
#include "lib/log.hpp"

#include "lib/clock.hpp"
#include "lib/utf8.hpp"

#include <sys/stat.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace zel::log {

namespace {

// The ranks equal the numeric values of `Level`, with "off" below them, so `allows` can compare
// the two directly. The match is exact: `parse("INFO")` gets -1 here and takes the word as a
// target name.
int level_rank(std::string_view text) {
    if (text == "off") return 0;
    if (text == "error") return 1;
    if (text == "warn") return 2;
    if (text == "info") return 3;
    if (text == "debug") return 4;
    if (text == "trace") return 5;
    return -1;
}

// Padded to five characters, so that the targets after it line up.
const char* level_name(Level l) {
    switch (l) {
    case Level::error: return "ERROR";
    case Level::warn: return " WARN";
    case Level::info: return " INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
    }
    return "?";
}

const char* level_color(Level l) {
    switch (l) {
    case Level::error: return "\x1b[31m";
    case Level::warn: return "\x1b[33m";
    case Level::info: return "\x1b[32m";
    case Level::debug: return "\x1b[34m";
    case Level::trace: return "\x1b[35m";
    }
    return "";
}

// The cast matters because `isalnum` is not defined for negative values, which bytes above 0x7f
// can become. A slash is refused, so a directive can only name the part of a target that stands
// before one.
bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-')) return false;
    return true;
}

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    // A first character was found, so a last one exists too. For "  a b " b is 2 and e is 4, and
    // the length 4 - 2 + 1 takes in both ends.
    auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// "2026-12-16T03:50:20.123456Z" from a wall time in ms (microseconds are 000).
std::string rfc3339(std::int64_t ms) {
    // Whole seconds go through the calendar and the remainder is printed apart: 1500 ms gives
    // "1970-01-01T00:00:01.500Z".
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    // The form with a caller's buffer, since several threads may be logging at once.
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buf;
}

// Bytes that must not reach a terminal or a log file raw: C0 controls (line breaks that
// forge a line, ESC sequences that repaint the console, BEL), DEL, the C1 controls
// (U+0080..U+009F, which some terminals obey) and bytes that are not UTF-8.
// Inside a quoted value, the quote and the backslash are escaped too.
// Returns the length of a clean run from `i`, or 0 when the character at `i` must be escaped.
std::size_t clean_run(std::string_view v, std::size_t i, bool quoted) {
    std::size_t start = i;
    while (i < v.size()) {
        auto c = static_cast<unsigned char>(v[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f || (quoted && (c == '\\' || c == '"'))) break;
            ++i;
            continue;
        }
        // Decoded from a copy of the index: when the character is invalid or a C1 control, `i`
        // still stands on its first byte and the run ends before it.
        std::size_t next = i;
        bool valid = false;
        char32_t cp = lib::utf8::next_char(v, next, &valid);
        if (!valid || (cp >= 0x80 && cp <= 0x9f)) break;
        i = next;
    }
    return i - start;
}

// An empty value is quoted so that it shows as `name=""`. A value that needs no quotes is one
// clean run from end to end, which is why `append_value` may copy it unescaped.
bool needs_quotes(std::string_view v) {
    if (v.empty()) return true;
    for (char c : v)
        if (c == ' ' || c == '=' || c == '"' || c == '\\') return true;
    return clean_run(v, 0, false) != v.size();
}

// Text from outside is escaped, never written raw: "\n", "\r", "\t" and "\u{1b}" for any
// other control, "\x{ff}" for a byte that is not UTF-8; quoted, also "\\" and "\"".
void append_escaped(std::string& out, std::string_view v, bool quoted) {
    std::size_t i = 0;
    while (i < v.size()) {
        // Each turn copies a run or escapes one character, so the loop moves forward whatever the
        // input holds.
        if (auto n = clean_run(v, i, quoted)) {
            out.append(v.substr(i, n));
            i += n;
            continue;
        }
        auto c = static_cast<unsigned char>(v[i]);
        char hex[16];
        switch (c) {
        case '\n': out += "\\n"; ++i; continue;
        case '\r': out += "\\r"; ++i; continue;
        case '\t': out += "\\t"; ++i; continue;
        // This case and the next are reached only when `quoted` is set, since an unquoted clean
        // run passes over both characters.
        case '\\': out += "\\\\"; ++i; continue;
        case '"': out += "\\\""; ++i; continue;
        default: break;
        }
        if (c < 0x80) {
            std::snprintf(hex, sizeof hex, "\\u{%x}", c);
            out += hex;
            ++i;
            continue;
        }
        std::size_t next = i;
        bool valid = false;
        char32_t cp = lib::utf8::next_char(v, next, &valid);
        if (valid) {
            std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(cp));
        } else {
            // Just this one byte is consumed, so a good character right after a broken sequence is
            // still decoded.
            std::snprintf(hex, sizeof hex, "\\x{%x}", c);
            next = i + 1;
        }
        out += hex;
        i = next;
    }
}

void append_value(std::string& out, std::string_view v) {
    if (!needs_quotes(v)) {
        out += v;
        return;
    }
    out += '"';
    append_escaped(out, v, true);
    out += '"';
}

// The file output: a bounded queue and the thread that appends to the day's file.
class FileWriter {
public:
    // The capacity counts lines, not bytes. Nothing is opened and no thread runs until
    // `open_today` and `start`.
    FileWriter(std::filesystem::path dir, std::size_t capacity) : dir_(std::move(dir)), capacity_(capacity) {}

    ~FileWriter() {
        // The thread must have ended before the descriptor it writes to is closed.
        stop();
        if (fd_ >= 0) ::close(fd_);
    }

    bool start() {
        try {
            thread_ = std::thread([this] {
                pthread_setname_np(pthread_self(), writer_thread_name);
                loop();
            });
        } catch (...) {
            // The thread constructor throws when the system refuses another thread; `install` then
            // goes on without file output.
            return false;
        }
        return true;
    }

    // Writes what is queued, then ends the thread; later lines are written by their callers.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            // A second call returns at once, even while the first is still joining, so `shutdown`
            // and `reset_for_tests` may both come here.
            if (closing_) return;
            closing_ = true;
        }
        ready_.notify_all();
        // Joined without the lock, because the thread needs it to take the last lines from the
        // queue.
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        // Set in the same locked section that empties the queue, so a line written directly by its
        // caller cannot overtake one queued earlier.
        stopped_ = true;
        for (auto& item : queue_) write_line(item.ms, item.line); // queued after the thread's last look
        queue_.clear();
        idle_.notify_all();
    }

    void push(std::int64_t ms, std::string line) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                write_line(ms, line);
                return;
            }
            // A full queue drops the new line and counts it rather than making the caller wait for
            // the disk.
            if (queue_.size() >= capacity_) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            queue_.push_back({ms, std::move(line)});
        }
        ready_.notify_one();
    }

    void wait_empty() {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough: `writing_` covers a batch already taken out of it but not
        // yet in the file.
        idle_.wait(lock, [this] { return queue_.empty() && !writing_; });
    }

    std::uint64_t dropped() const { return dropped_.load(); }

    bool open_today(std::int64_t ms) { return open_for(ms); }

private:
    struct Item {
        std::int64_t ms;
        std::string line;
    };

    bool open_for(std::int64_t ms) {
        // The name doubles as the day's key: the first line stamped after midnight UTC yields
        // another name and so opens another file. The new file is opened before the old one is
        // closed, and on failure the old state stays, the line is not written and the next line
        // tries again.
        auto name = file_name_for(ms);
        if (fd_ >= 0 && name == current_name_) return true;
        auto path = dir_ / name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        current_name_ = name;
        return true;
    }

    void write_line(std::int64_t ms, const std::string& line) {
        if (!open_for(ms)) return;
        const char* p = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            // A write may take only part of the line; the rest follows on the next turn.
            auto n = ::write(fd_, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }

    void loop() {
        for (;;) {
            std::deque<Item> batch;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty() || closing_; });
                // The queue is looked at before `closing_` counts, so lines queued ahead of `stop`
                // are still written.
                if (queue_.empty()) break; // stopped with nothing left
                // The whole queue is taken at once and written outside the lock, so `push` does
                // not wait for the file meanwhile.
                batch.swap(queue_);
                writing_ = true;
            }
            for (auto& item : batch) write_line(item.ms, item.line);
            {
                std::lock_guard lock(mutex_);
                writing_ = false;
            }
            idle_.notify_all();
        }
        idle_.notify_all();
    }

    std::filesystem::path dir_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_, idle_;
    std::deque<Item> queue_;
    bool writing_ = false;
    bool closing_ = false; // the thread ends once the queue is empty
    bool stopped_ = false; // the thread has ended: callers write their own lines
    std::atomic<std::uint64_t> dropped_{0};
    std::thread thread_;
    // Has no lock of its own: used by `install` before the thread starts, by the thread while it
    // runs, and under `mutex_` once it has been joined.
    int fd_ = -1;
    std::string current_name_;
};

// Not changed after `install` publishes it, so readers need no lock. `file` is empty when no
// directory was given or its file or thread could not be started.
struct Sink {
    Filter filter;
    bool console;
    bool color;
    std::shared_ptr<const lib::Clock> clock;
    std::shared_ptr<FileWriter> file;
};

// Serialises installing and removing; readers go through `current` and do not take it.
std::mutex install_mutex;
std::shared_ptr<const Sink> installed;
std::mutex console_mutex;

std::shared_ptr<const Sink> current() { return std::atomic_load(&installed); }

} // namespace

// Reads comma-separated parts: a bare level sets the default, a bare target opens that target
// fully, and `target=level` sets one target. "warn,storage=debug" gives default 2 and storage 4;
// "storage" alone keeps default 3 and gives storage 5. Empty parts are skipped, but one bad part,
// or nothing at all, yields no filter.
std::optional<Filter> Filter::parse(std::string_view expression) {
    Filter f;
    f.default_max_ = 3;
    bool any = false;
    std::string_view rest = expression;
    while (true) {
        auto comma = rest.find(',');
        auto part = trim(rest.substr(0, comma));
        if (!part.empty()) {
            auto eq = part.find('=');
            if (eq == std::string::npos) {
                int rank = level_rank(part);
                if (rank >= 0) {
                    f.default_max_ = rank;
                } else if (valid_target(part)) {
                    f.directives_.push_back({part, 5});
                } else {
                    return std::nullopt;
                }
            } else {
                auto target = trim(std::string_view(part).substr(0, eq));
                int rank = level_rank(trim(std::string_view(part).substr(eq + 1)));
                if (rank < 0 || !valid_target(target)) return std::nullopt;
                f.directives_.push_back({target, rank});
            }
            any = true;
        }
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (!any) return std::nullopt;
    return f;
}

Filter Filter::fallback() { return Filter{}; }

bool Filter::allows(Level level, std::string_view target) const {
    // The longest matching target prefix decides; otherwise the default level.
    int max = default_max_;
    std::size_t best = 0;
    for (auto& d : directives_) {
        // A prefix counts only up to a ':' or '/': "storage" covers "storage::db" but not
        // "storage2".
        bool match = target == d.target ||
                     (target.size() > d.target.size() && target.substr(0, d.target.size()) == d.target &&
                      (target[d.target.size()] == ':' || target[d.target.size()] == '/'));
        // With `>=`, the later of two directives for the same target wins: "auth=off,auth=debug"
        // ends at debug.
        if (match && d.target.size() >= best) {
            best = d.target.size();
            max = d.max;
        }
    }
    // Larger numbers are more verbose. Errors are 1, so a maximum of 0 lets nothing through.
    return static_cast<int>(level) <= max;
}

std::string file_name_for(std::int64_t utc_ms) {
    std::time_t secs = static_cast<std::time_t>(utc_ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "zel.log.%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

bool install(const Options& options) {
    std::lock_guard lock(install_mutex);
    if (std::atomic_load(&installed)) return false;
    auto sink = std::make_shared<Sink>();
    sink->filter = options.filter;
    sink->console = options.console;
    sink->color = options.color;
    sink->clock = options.clock ? options.clock : std::make_shared<lib::SystemClock>();
    if (options.directory) {
        auto writer = std::make_shared<FileWriter>(*options.directory, options.queue_capacity);
        // The file is opened here, before the thread exists, so an unusable directory is known at
        // once. Console output goes on either way.
        if (writer->open_today(sink->clock->now_ms()) && writer->start()) sink->file = std::move(writer);
    }
    // Published last, when every member is set, since other threads may use it from this moment.
    std::atomic_store(&installed, std::shared_ptr<const Sink>(sink));
    return sink->file != nullptr;
}

bool enabled(Level level, std::string_view target) {
    auto sink = current();
    if (!sink) return level <= Level::info;
    return sink->filter.allows(level, target);
}

void write(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) {
    auto sink = current();
    if (!sink) {
        // Before start-up installs a sink: errors and warnings still reach the terminal.
        if (level > Level::warn) return;
    } else if (!sink->filter.allows(level, target)) {
        return;
    }
    auto ms = sink ? sink->clock->now_ms() : lib::SystemClock().now_ms();
    // Both outputs share this part; only the console's copy gets colour codes around the level.
    std::string tail;
    tail.reserve(64 + message.size());
    tail += ' ';
    append_escaped(tail, target, false);
    tail += ": ";
    append_escaped(tail, message, false);
    for (auto& f : fields) {
        tail += ' ';
        tail += f.name;
        tail += '=';
        append_value(tail, f.value);
    }
    tail += '\n';
    auto stamp = rfc3339(ms);

    if (!sink || sink->console) {
        bool color = sink ? sink->color : false;
        std::string line = stamp + ' ';
        if (color) line += level_color(level);
        line += level_name(level);
        if (color) line += "\x1b[0m";
        line += tail;
        // The line is complete before the lock is taken, so it is held just for the output.
        std::lock_guard lock(console_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (sink && sink->file) sink->file->push(ms, stamp + ' ' + level_name(level) + tail);
}

void console_line(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    std::lock_guard lock(console_mutex);
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

void flush_for_tests() {
    if (auto sink = current(); sink && sink->file) sink->file->wait_empty();
}

std::uint64_t dropped_lines() {
    auto sink = current();
    return sink && sink->file ? sink->file->dropped() : 0;
}

void reset_for_tests() {
    std::shared_ptr<const Sink> old;
    {
        std::lock_guard lock(install_mutex);
        old = std::atomic_exchange(&installed, std::shared_ptr<const Sink>());
    }
    // Stopped outside `install_mutex`, so joining does not hold up an installation. A `write`
    // still holding the old sink then writes its own line.
    if (old && old->file) old->file->stop();
}

void shutdown() {
    if (auto sink = current(); sink && sink->file) sink->file->stop();
}

} // namespace zel::log
