#include "plugins/engine_processes.hpp"

#include "auth/session.hpp"
#include "config/app_config.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/process.hpp"
#include "lib/runtime.hpp"
#include "lib/semaphore.hpp"
#include "lib/utf8.hpp"
#include "lib/uuid.hpp"
#include "plugins/engine.hpp"
#include "plugins/engine_events.hpp"
#include "shell/window_events.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <sodium.h>
#include <unicode/ustring.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stop_token>

namespace zel::plugins::engine_processes {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::awaitable;
using Descriptor = asio::posix::stream_descriptor;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

lib::ErrorCode invalid_parameter() { return lib::fail("parametro_invalido"); }
lib::ErrorCode channel_closed() { return lib::fail("canal_fechado"); }

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Names the C library drops for privileged programs: each changes what code or data a program
// loads. TMPDIR, also on that list, loads nothing and stays allowed.
constexpr std::array<std::string_view, 20> loader_names = {
    "GCONV_PATH",      "GETCONF_DIR",           "GLIBC_TUNABLES",    "HOSTALIASES",       "LOCALDOMAIN",
    "LOCPATH",         "MALLOC_TRACE",          "NIS_PATH",          "NLSPATH",           "RESOLV_HOST_CONF",
    "RES_OPTIONS",     "TZDIR",                 "MALLOC_CHECK_",     "MALLOC_MMAP_MAX_",  "MALLOC_MMAP_THRESHOLD_",
    "MALLOC_PERTURB_", "MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_",  "MALLOC_ARENA_MAX",  "MALLOC_ARENA_TEST",
};

bool variable_name_ok(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    if (!((name.front() >= 'a' && name.front() <= 'z') || (name.front() >= 'A' && name.front() <= 'Z') ||
          name.front() == '_'))
        return false;
    for (char c : name)
        if (!ascii_alnum(c) && c != '_') return false;
    const std::string up = upper(name);
    if (up.starts_with("ZEL_") || up.starts_with("LD_")) return false;
    for (auto refused : loader_names)
        if (up == refused) return false;
    return true;
}

bool text_ok(std::string_view text) { return text.size() <= 32'768 && text.find('\0') == std::string_view::npos; }

// The 27 names an engine inherits when they are set, in this order.
constexpr std::array<const char*, 27> inherited_names = {
    "SystemRoot", "SystemDrive", "windir", "ComSpec",    "PATHEXT",     "USERPROFILE",          "APPDATA",
    "LOCALAPPDATA", "ProgramData", "ProgramFiles", "ProgramFiles(x86)", "NUMBER_OF_PROCESSORS", "PROCESSOR_ARCHITECTURE",
    "PATH",       "TEMP",        "TMP",     "TMPDIR",     "HOME",        "USER",                 "LANG",
    "LC_ALL",     "HTTP_PROXY",  "HTTPS_PROXY", "NO_PROXY", "http_proxy", "https_proxy",        "no_proxy",
};

// The text of a line read from an engine: UTF-8 as it is, invalid sequences replaced.
std::string como_utf8(std::string bytes) {
    std::size_t i = 0;
    bool all_valid = true;
    while (i < bytes.size() && all_valid) lib::utf8::next_char(bytes, i, &all_valid);
    if (all_valid) return bytes;
    std::string out;
    out.reserve(bytes.size() + 8);
    i = 0;
    while (i < bytes.size()) lib::utf8::append(out, lib::utf8::next_char(bytes, i));
    return out;
}

// A standard-error line as the log takes it: its first 2,000 characters, control characters
// written as escapes.
std::string for_log(const std::string& line) {
    const auto cut = lib::utf8::first_chars(line, 2'000);
    std::string out;
    out.reserve(cut.size());
    static constexpr char hex[] = "0123456789abcdef";
    for (unsigned char c : cut) {
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ---- the registry ----

// Fired once to make the engine's watcher kill it; firing before the watcher listens counts.
class Stopped {
public:
    void fire() {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            if (fired_) return;
            fired_ = true;
            wake = std::move(wake_);
        }
        if (wake) wake();
    }
    // The watcher's way to hear it; answers whether it was already fired (then nothing is kept).
    bool listen(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        if (fired_) return true;
        wake_ = std::move(wake);
        return false;
    }

private:
    std::mutex mutex_;
    bool fired_ = false;
    std::function<void()> wake_;
};

// The engine's standard input, written under its asynchronous lock.
struct Input {
    lib::Semaphore turn{1};
    std::unique_ptr<Descriptor> writer; // taken out (closed) when the engine is closed
};

struct Engine {
    std::shared_ptr<Stopped> stopped; // none once taken
    std::string owner;
    std::string session;
    std::shared_ptr<Input> input;
    fs::path executable;
    bool closing = false; // its input is being taken out or its stop fired: it is no longer handed out
};

struct Engines {
    std::mutex mutex;
    std::map<std::string, Engine> engines;
    std::set<std::string> active;
    std::set<std::string> closed;
    fs::path supervisor = lib::supervisor_beside_program();
};

std::shared_ptr<Engines> registry(const lib::AppHandle& app) { return app.states().ensure<Engines>(); }

// Every active owner closed and every engine's stop fired, without grace.
void close_all(Engines& reg) {
    std::vector<std::shared_ptr<Stopped>> stopped;
    {
        std::lock_guard lock(reg.mutex);
        reg.closed.insert(reg.active.begin(), reg.active.end());
        reg.active.clear();
        for (auto& [channel, m] : reg.engines) {
            m.closing = true;
            if (m.stopped) stopped.push_back(std::move(m.stopped));
        }
    }
    for (auto& p : stopped) p->fire();
}

std::string new_channel(const std::string& session) {
    std::string hex = lib::new_uuid();
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    return session + "-" + hex.substr(0, 8);
}

// Takes the writer out and drops it (the engine sees the end of its input), after any write
// in progress.
awaitable<void> close_input(std::shared_ptr<Input> input) {
    auto permit = co_await input->turn.acquire();
    input->writer.reset();
}

// Closing one channel: the input now, the stop after the grace if it is still registered.
void close_channel(const lib::AppHandle& app, const std::shared_ptr<Engines>& reg, const std::string& channel,
                  std::shared_ptr<Input> input) {
    app.spawn(close_input(std::move(input)));
    std::weak_ptr<Engines> weak = reg;
    app.runtime().call_after(app.runtime().executor(), GRACE, [weak, channel] {
        auto r = weak.lock();
        if (!r) return;
        std::shared_ptr<Stopped> stopped;
        {
            std::lock_guard lock(r->mutex);
            auto it = r->engines.find(channel);
            if (it != r->engines.end()) stopped = std::move(it->second.stopped);
        }
        if (stopped) stopped->fire();
    });
}

// ---- the readers and the watcher ----

struct Reading {
    std::size_t cap;
    std::function<void(std::string)> line;
    std::function<void()> dropped;
    // After each piece read (`more`), and once more at the end: the lines of the piece go out,
    // and what the reader waits for before it reads on.
    std::function<awaitable<void>(bool more)> pause;
};

// Lines of one of the engine's outputs until its end or a read error.
awaitable<void> read_lines(std::shared_ptr<Descriptor> source, Reading reading) {
    std::string current;
    bool dropping = false;
    std::vector<char> small(8'192), large(65'536);
    auto line_end = [&] {
        if (!current.empty() && current.back() == '\r') current.pop_back();
        if (current.size() > reading.cap) {
            reading.dropped();
        } else {
            reading.line(como_utf8(std::move(current)));
        }
        current.clear();
    };
    for (;;) {
        auto& buffer = dropping ? large : small;
        auto [ec, n] = co_await source->async_read_some(asio::buffer(buffer), use_tuple);
        if (ec || n == 0) break;
        std::string_view chunk(buffer.data(), n);
        while (!chunk.empty()) {
            const auto nl = chunk.find('\n');
            const auto part = chunk.substr(0, nl);
            if (dropping) {
                if (nl != std::string_view::npos) dropping = false;
            } else if (current.size() + part.size() > reading.cap + 1) {
                // One byte over the ceiling may still be the "\r" of a line end.
                reading.dropped();
                current.clear();
                dropping = nl == std::string_view::npos;
            } else {
                current.append(part);
                if (nl != std::string_view::npos) line_end();
            }
            if (nl == std::string_view::npos) break;
            chunk.remove_prefix(nl + 1);
        }
        if (reading.pause) co_await reading.pause(true);
    }
    if (!current.empty() && !dropping) line_end();
    if (reading.pause) co_await reading.pause(false);
}

// An engine's lines on their way to the pages (on the engine's strand): the bytes they have not
// taken yet, and the reader's wait while those are over `IN_FLIGHT`. The lines of one piece
// read go out together, one notice each; the pages taking the last took them all.
class InFlight : public std::enable_shared_from_this<InFlight> {
public:
    explicit InFlight(asio::any_io_executor strand)
        : strand_(strand), wake_(strand, asio::steady_timer::time_point::max()) {}

    // Sends the lines (in order) through `send`, the last one with the function the pages call
    // once they took it.
    void send_all(std::vector<std::string>& lines, const std::function<void(std::string, std::function<void()>)>& send) {
        if (lines.empty()) return;
        std::size_t weight = 0;
        for (const auto& line : lines) weight += line.size() + LINE_WEIGHT;
        bytes_ += weight;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) send(std::move(lines[i]), {});
        send(std::move(lines.back()), [self = shared_from_this(), weight] {
            asio::post(self->strand_, [self, weight] {
                self->bytes_ -= weight;
                self->wake_.cancel();
            });
        });
        lines.clear();
    }
    // Until the pages have room again (or the engine's watch gave up on them).
    awaitable<void> room() {
        while (bytes_ > IN_FLIGHT && !released_) {
            wake_.expires_at(asio::steady_timer::time_point::max());
            co_await wake_.async_wait(use_tuple);
        }
    }
    void release() {
        released_ = true;
        wake_.cancel();
    }

private:
    asio::any_io_executor strand_;
    asio::steady_timer wake_;
    std::size_t bytes_ = 0;
    bool released_ = false;
};

// Standard-error lines in the log: at most `ERRORS_PER_SECOND` a second, then one line a
// second with how many were left out.
class ErrorLog {
public:
    ErrorLog(std::string plugin, std::string channel, std::shared_ptr<lib::Clock> clock)
        : plugin_(std::move(plugin)), channel_(std::move(channel)), clock_(std::move(clock)) {}

    void line(const std::string& line) {
        const auto now = clock_->steady_now();
        if (!start_ || now - *start_ >= std::chrono::seconds(1)) {
            summary();
            start_ = now;
            writes_ = 0;
        }
        if (writes_ < ERRORS_PER_SECOND) {
            ++writes_;
            log::info("plugins", "motor: " + for_log(line), {{"plugin", plugin_}, {"canal", channel_}});
        } else {
            ++omitted_;
        }
    }
    void summary() {
        if (omitted_ == 0) return;
        log::info("plugins", "motor: linhas de erro omitidas",
                  {{"plugin", plugin_}, {"canal", channel_}, {"omitidas", omitted_}});
        omitted_ = 0;
    }
    // How long this second's lines are all logged already: nothing more is read meanwhile.
    std::chrono::milliseconds full_for() const {
        if (!start_ || writes_ < ERRORS_PER_SECOND) return std::chrono::milliseconds(0);
        const auto left = *start_ + std::chrono::seconds(1) - clock_->steady_now();
        return std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(0));
    }

private:
    std::string plugin_, channel_;
    std::shared_ptr<lib::Clock> clock_;
    std::optional<std::chrono::steady_clock::time_point> start_;
    std::size_t writes_ = 0;
    std::size_t omitted_ = 0;
};

void line_too_long(std::size_t cap) {
    log::warn("plugins", "uma linha do motor passou do teto e foi descartada", {{"teto", cap}});
}

struct Follower {
    lib::AppHandle app;
    std::string plugin, channel, owner;
    Notifier notify;
    std::shared_ptr<lib::Child> process;
    int output = -1, error = -1;
    std::shared_ptr<Stopped> stopped;
    std::weak_ptr<Engines> reg;
};

// The standard-error reader's wait while this second's lines are all logged: until the next
// second (on the application's clock) or the engine's watch letting it read the rest.
struct ErrorPause {
    explicit ErrorPause(asio::any_io_executor ex) : wake(ex, asio::steady_timer::time_point::max()) {}
    asio::steady_timer wake;
    bool released = false;
    void release() {
        released = true;
        wake.cancel();
    }
};

// The engine's watch, on a strand of its own: the readers, the exit or the stop, the last
// output, the entry's removal and "motor.fechou".
awaitable<void> follow_engine(Follower a, asio::any_io_executor strand) {
    auto output = std::make_shared<Descriptor>(strand, a.output);
    auto error = std::make_shared<Descriptor>(strand, a.error);
    // The readers' ends, each waking the watch.
    auto ends = std::make_shared<asio::steady_timer>(strand, asio::steady_timer::time_point::max());
    auto output_ended = std::make_shared<bool>(false), errors_ended = std::make_shared<bool>(false);
    auto in_flight = std::make_shared<InFlight>(strand);
    auto error_pause = std::make_shared<ErrorPause>(strand);
    {
        // Standard output: each line of a piece goes out as its own "motor.linha", and the next
        // piece is read once the pages have room for it, so a flood waits in the engine's pipe.
        auto lines = std::make_shared<std::vector<std::string>>();
        auto send = [app = a.app, owner = a.owner, channel = a.channel](std::string line, std::function<void()> taken) {
            Notice notice{owner, "motor.linha", json::to_value(Line{channel, std::move(line)})};
            if (taken)
                lib::emit_then(app, plugin_engine, notice, std::move(taken));
            else
                lib::emit(app, plugin_engine, notice);
        };
        Reading reading{LINE_CAP, [lines](std::string line) { lines->push_back(std::move(line)); },
                        [] { line_too_long(LINE_CAP); },
                        [lines, in_flight, send](bool more) -> awaitable<void> {
                            in_flight->send_all(*lines, send);
                            if (more) co_await in_flight->room();
                        }};
        asio::co_spawn(strand, read_lines(output, std::move(reading)), [ends, output_ended](std::exception_ptr) {
            *output_ended = true;
            ends->cancel();
        });
        // Standard error: once a second's lines are logged, the rest of that second waits in
        // the pipe rather than being read only to be dropped.
        auto errors = std::make_shared<ErrorLog>(a.plugin, a.channel, a.app.clock_ptr());
        Reading error_of{ERROR_CAP, [errors](std::string line) { errors->line(line); },
                         [] { line_too_long(ERROR_CAP); },
                         [errors, error_pause, strand](bool more) -> awaitable<void> {
                             const auto wait = errors->full_for();
                             if (!more || wait.count() <= 0 || error_pause->released) co_return;
                             std::weak_ptr<ErrorPause> weak = error_pause;
                             lib::call_after(strand, wait, [weak] {
                                 if (auto p = weak.lock()) p->wake.cancel();
                             });
                             error_pause->wake.expires_at(asio::steady_timer::time_point::max());
                             co_await error_pause->wake.async_wait(use_tuple);
                         }};
        asio::co_spawn(strand, read_lines(error, std::move(error_of)), [errors, ends, errors_ended](std::exception_ptr) {
            errors->summary();
            *errors_ended = true;
            ends->cancel();
        });
    }

    // The exit or the stop, whichever comes first. The handlers hold what they touch.
    struct Wait {
        Wait(const asio::any_io_executor& ex, int fd) : end(ex, fd), wake(ex, asio::steady_timer::time_point::max()) {}
        Descriptor end;
        asio::steady_timer wake;
        bool exited = false;
    };
    auto wait = std::make_shared<Wait>(strand, ::dup(a.process->process_fd()));
    wait->end.async_wait(Descriptor::wait_read, [wait](boost::system::error_code ec) {
        if (!ec) wait->exited = true;
        wait->wake.cancel();
    });
    const bool already_stopped = a.stopped->listen([strand, wait] {
        asio::post(strand, [wait] { wait->wake.cancel(); });
    });
    {
        // The application's end stops it as a stop would.
        std::stop_callback at_end(a.app.runtime().root_stop(), [stopped = a.stopped] { stopped->fire(); });
        if (!already_stopped) co_await wait->wake.async_wait(use_tuple);
    }
    a.stopped->listen({});
    const bool exited = wait->exited;
    if (!exited) a.process->kill();
    wait->end.cancel();
    // Named, not a temporary of the co_await expression (GCC 12 would destroy it twice).
    auto reap = [p = a.process] { return p->wait_blocking(); };
    const int status = co_await lib::run_blocking(std::move(reap));
    const auto code = exited ? lib::exit_code(status) : std::nullopt;
    // Nothing that could write is left: what its pipe holds is read now (and counted).
    error_pause->release();

    // The last lines, for at most 2 s (the pages taking them at their pace).
    const auto last_lines = asio::steady_timer::clock_type::now() + GRACE;
    while (!*output_ended || !*errors_ended) {
        ends->expires_at(last_lines);
        auto [ec] = co_await ends->async_wait(use_tuple);
        if (!ec) break;
    }
    if (!*output_ended) {
        output->close();
        in_flight->release();
    }
    if (!*errors_ended) error->close();
    // Removed from the registry; the owner leaves the active ones with its last engine.
    if (auto reg = a.reg.lock()) {
        std::lock_guard lock(reg->mutex);
        reg->engines.erase(a.channel);
        const bool other = std::any_of(reg->engines.begin(), reg->engines.end(),
                                       [&](const auto& m) { return m.second.owner == a.owner; });
        if (!other) reg->active.erase(a.owner);
    }
    log::info("plugins", "o motor saiu",
              {{"plugin", a.plugin}, {"canal", a.channel}, {"codigo", code ? std::to_string(*code) : "null"}});
    (*a.notify)("motor.fechou", json::to_value(Closed{a.channel, code}));
}

} // namespace

bool valid_owner(std::string_view owner) {
    if (owner.empty() || owner.size() > 64) return false;
    for (char c : owner)
        if (!ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

lib::Outcome<EngineRequest> check_request(const std::optional<std::string>& session,
                                            const std::optional<std::vector<std::string>>& args,
                                            const std::optional<std::map<std::string, std::string>>& env) {
    EngineRequest request;
    if (session && !session->empty()) {
        if (!valid_owner(*session)) return invalid_parameter();
        request.session = *session;
    }
    if (args) {
        if (args->size() > 64) return invalid_parameter();
        for (const auto& a : *args)
            if (!text_ok(a)) return invalid_parameter();
        request.args = *args;
    }
    if (env) {
        if (env->size() > 64) return invalid_parameter();
        for (const auto& [name, value] : *env)
            if (!variable_name_ok(name) || !text_ok(value)) return invalid_parameter();
        request.env = *env;
    }
    return request;
}

lib::Outcome<void> check_line(std::string_view line) {
    if (line.size() > LINE_CAP || line.find_first_of("\n\r") != std::string_view::npos)
        return invalid_parameter();
    return {};
}

std::vector<std::string> environment(std::string_view plugin, const EngineRequest& request, const fs::path& data,
                                  const std::function<std::optional<std::string>(const char*)>& inherited) {
    std::vector<std::pair<std::string, std::string>> vars;
    auto put = [&](std::string name, std::string value) {
        for (auto& v : vars) {
            if (v.first == name) {
                v.second = std::move(value);
                return;
            }
        }
        vars.emplace_back(std::move(name), std::move(value));
    };
    for (const char* name : inherited_names)
        if (auto value = inherited(name)) put(name, std::move(*value));
    for (const auto& [name, value] : request.env) put(name, value);
    put("ZEL_PLUGIN_ID", std::string(plugin));
    put("ZEL_PLUGIN_DADOS", data.string());
    put("ZEL_PONTE", "1");
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

Notifier notices_to_screen(const lib::AppHandle& app, std::string owner) {
    return std::make_shared<const std::function<void(std::string, lib::Json)>>(
        [app, owner = std::move(owner)](std::string event, lib::Json data) {
            lib::emit(app, plugin_engine, Notice{owner, std::move(event), std::move(data)});
        });
}

Progress::Progress(Notifier notify, std::shared_ptr<lib::Clock> clock)
    : notify_(std::move(notify)), clock_(std::move(clock)) {}

void Progress::notify(std::uint64_t received, std::optional<std::uint64_t> total) {
    const auto now = clock_->steady_now();
    {
        std::lock_guard lock(mutex_);
        const bool complete = total && *total == received;
        if (!complete && last_ && now - *last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
    }
    (*notify_)("motor.baixando", json::to_value(Downloading{received, total}));
}

lib::Outcome<std::optional<std::string>> start(const lib::AppHandle& app, const std::string& owner,
                                                 const std::string& session) {
    auto reg = registry(app);
    std::lock_guard lock(reg->mutex);
    if (reg->closed.contains(owner)) return channel_closed();
    reg->active.insert(owner);
    for (const auto& [channel, m] : reg->engines)
        if (m.owner == owner && m.session == session && !m.closing) return std::optional<std::string>(channel);
    return std::optional<std::string>();
}

lib::Outcome<fs::path> data_folder(const lib::AppHandle& app, std::string_view plugin) {
    // 1.
    auto session = auth::current_session(app);
    if (!session || !*session) return lib::fail("sem_permissao");
    // 2. Full Unicode lower-casing (the root locale), then SHA-256.
    const std::string& email = (*session)->email;
    std::string lowered = email;
    {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        std::u16string wide(email.size() + 1, u'\0');
        u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &length, email.data(),
                      static_cast<int32_t>(email.size()), &status);
        if (U_SUCCESS(status)) {
            wide.resize(static_cast<std::size_t>(length));
            std::u16string low(wide.size() * 3 + 1, u'\0');
            status = U_ZERO_ERROR;
            const int32_t low_length = u_strToLower(low.data(), static_cast<int32_t>(low.size()), wide.data(),
                                                    static_cast<int32_t>(wide.size()), "", &status);
            if (U_SUCCESS(status)) {
                std::string utf8(static_cast<std::size_t>(low_length) * 3 + 1, '\0');
                int32_t utf8_length = 0;
                status = U_ZERO_ERROR;
                u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8_length, low.data(), low_length,
                            &status);
                if (U_SUCCESS(status)) {
                    utf8.resize(static_cast<std::size_t>(utf8_length));
                    lowered = std::move(utf8);
                }
            }
        }
        if (U_FAILURE(status)) return lib::fail("sem_permissao");
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(lowered.data()), lowered.size());
    static constexpr char hex[] = "0123456789abcdef";
    std::string who;
    for (std::size_t i = 0; i < 8; ++i) {
        who += hex[digest[i] >> 4];
        who += hex[digest[i] & 15];
    }
    // 3-5.
    auto base = config::app_data_dir();
    if (!base) return lib::fail("interno");
    const fs::path relative = fs::path("plugins") / std::string(plugin) / "dados" / who;
    if (!config::ensure_private_dir(*base) || !engine::create_private_folder(*base, relative)) {
        log::warn("plugins", "não deu para criar a pasta de dados do plugin",
                  {{"error", std::strerror(errno)}, {"plugin", plugin}});
        return lib::fail("interno");
    }
    return *base / relative;
}

lib::Outcome<std::string> spawn(const lib::AppHandle& app, const std::string& plugin, const std::string& owner,
                                const EngineRequest& request, const fs::path& executable, const fs::path& data,
                                Notifier notify) {
    auto reg = registry(app);
    std::unique_lock lock(reg->mutex);
    // 1-3.
    if (reg->closed.contains(owner)) return channel_closed();
    std::size_t of_owner = 0;
    for (const auto& [channel, m] : reg->engines) {
        if (m.owner != owner) continue;
        if (m.session == request.session && !m.closing) return channel;
        ++of_owner;
    }
    if (of_owner >= ENGINES_PER_OWNER) {
        log::warn("plugins", "o plugin pediu motores demais de uma vez", {{"plugin", plugin}});
        return lib::fail("motor_indisponivel");
    }
    // 4-5.
    lib::Spawn s;
    s.argv.push_back(executable.string());
    s.argv.insert(s.argv.end(), request.args.begin(), request.args.end());
    s.env = environment(plugin, request, data, [](const char* name) -> std::optional<std::string> {
        if (const char* v = std::getenv(name)) return std::string(v);
        return std::nullopt;
    });
    s.working_dir = data.string();
    auto started = lib::Child::start(std::move(s), reg->supervisor);
    if (!started) {
        log::warn("plugins", "o motor não subiu", {{"error", started.error().message()}, {"plugin", plugin}});
        return lib::fail("motor_indisponivel");
    }
    auto process = std::make_shared<lib::Child>(std::move(*started));
    // 6. Dropping the handle kills it.
    const int in = process->take_stdin(), out = process->take_stdout(), err = process->take_stderr();
    if (in < 0 || out < 0 || err < 0 || process->process_fd() < 0) {
        for (int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
        return lib::fail("interno");
    }
    // 7. A channel id no registered engine has.
    std::string channel = new_channel(request.session);
    while (reg->engines.contains(channel)) channel = new_channel(request.session);
    // 8-9.
    auto strand = asio::make_strand(app.runtime().executor());
    auto input = std::make_shared<Input>();
    input->writer = std::make_unique<Descriptor>(app.runtime().executor(), in);
    auto stopped = std::make_shared<Stopped>();
    reg->engines[channel] = Engine{stopped, owner, request.session, input, executable, false};
    // 10-11.
    lock.unlock();
    log::info("plugins", "motor no ar", {{"plugin", plugin}, {"canal", channel}});
    // 12.
    Follower a{app, plugin, channel, owner, std::move(notify), std::move(process), out, err, stopped, reg};
    app.spawn([a = std::move(a), strand]() mutable -> awaitable<void> {
        co_await asio::co_spawn(strand, follow_engine(std::move(a), strand), asio::use_awaitable);
    });
    return channel;
}

awaitable<lib::Outcome<void>> send(lib::AppHandle app, std::string owner, std::string channel, std::string line) {
    std::shared_ptr<Input> input;
    {
        auto reg = registry(app);
        std::lock_guard lock(reg->mutex);
        auto it = reg->engines.find(channel);
        if (it == reg->engines.end() || it->second.owner != owner) co_return channel_closed();
        input = it->second.input;
    }
    line += '\n';
    auto permit = co_await input->turn.acquire();
    if (!input->writer) co_return channel_closed();
    // The engine may be gone: its pipe then refuses the write (SIGPIPE is ignored by the app).
    auto [ec, n] = co_await asio::async_write(*input->writer, asio::buffer(line), use_tuple);
    if (ec || n != line.size()) co_return channel_closed();
    co_return lib::Outcome<void>();
}

lib::Outcome<void> close(const lib::AppHandle& app, const std::string& owner, const std::string& channel) {
    auto reg = registry(app);
    std::shared_ptr<Input> input;
    {
        std::lock_guard lock(reg->mutex);
        auto it = reg->engines.find(channel);
        if (it == reg->engines.end() || it->second.owner != owner) return channel_closed();
        it->second.closing = true;
        input = it->second.input;
    }
    close_channel(app, reg, channel, std::move(input));
    return {};
}

void close_of_owner(const lib::AppHandle& app, const std::string& owner) {
    auto reg = registry(app);
    std::vector<std::pair<std::string, std::shared_ptr<Input>>> channels;
    {
        std::lock_guard lock(reg->mutex);
        reg->active.erase(owner);
        reg->closed.insert(owner);
        for (auto& [channel, m] : reg->engines) {
            if (m.owner != owner) continue;
            m.closing = true;
            channels.emplace_back(channel, m.input);
        }
    }
    for (auto& [channel, input] : channels) close_channel(app, reg, channel, std::move(input));
}

void close_all(const lib::AppHandle& app) { close_all(*registry(app)); }

bool in_use(const lib::AppHandle& app, const fs::path& folder) {
    auto reg = registry(app);
    std::lock_guard lock(reg->mutex);
    for (const auto& [channel, m] : reg->engines) {
        auto rel = m.executable.lexically_relative(folder);
        if (!rel.empty() && *rel.begin() != "..") return true;
    }
    return false;
}

std::size_t registered(const lib::AppHandle& app) {
    auto reg = registry(app);
    std::lock_guard lock(reg->mutex);
    return reg->engines.size();
}

void set_supervisor(const lib::AppHandle& app, fs::path supervisor) {
    auto reg = registry(app);
    std::lock_guard lock(reg->mutex);
    reg->supervisor = std::move(supervisor);
}

void register_state(const lib::AppHandle& app) {
    std::weak_ptr<Engines> weak = registry(app);
    shell::update_hooks([weak](shell::AppHooks& hooks) {
        hooks.stop_plugin_engines = [weak] {
            if (auto reg = weak.lock()) close_all(*reg);
        };
    });
}

} // namespace zel::plugins::engine_processes
