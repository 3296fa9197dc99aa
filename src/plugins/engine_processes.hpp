#pragma once
// Plug-in engines at run time: the registry of running engines, the start request's checks,
// the per-user data folder an engine works in, starting an engine with a controlled command
// line, environment and folder, its lines both ways and its end.
//
//   ZEL_TRY(auto request, engine_processes::check_request(session, args, env));   // "parametro_invalido"
//   ZEL_TRY(auto found, engine_processes::start(app, owner, request.session));     // a running engine's channel
//   auto notify = engine_processes::notices_to_screen(app, owner);                // "plugin-motor" to the owner
//   ZEL_TRY(auto channel, engine_processes::spawn(app, plugin, owner, request, exe, data, notify));
//   co_await engine_processes::send(app, owner, channel, "linha");                 // written with a "\n"
//   engine_processes::close(app, owner, channel);                                  // input closed; killed 2 s later
//
// The owner is the page frame's own text; only it writes to or closes its engines. A channel
// is the session name, "-" and 8 hex digits. Every engine ends with exactly
// one "motor.fechou" {canal, codigo}, however it ends: by itself, closed, killed when the main
// page loads again, or at the program's end. An engine runs under a supervisor (lib::Child):
// what it starts ends with it, even a process that left its session.
//
// What an engine writes is read at the pages' pace: standard output while the pages have taken
// all but `IN_FLIGHT` of its lines, standard error while this second's log lines are not all
// written; the rest waits in the pipes, and the engine in its writes.
//
// The registry (a state object of the application) has one blocking lock, held for map and
// set work only, and across the start of a process in `spawn`, so the per-owner count and
// the session check cannot race. An engine's input has an asynchronous lock of its own, so
// lines of concurrent sends never interleave and closing waits for a write in progress.
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::lib {
class Clock;
}

namespace zel::plugins::engine_processes {

inline constexpr std::size_t ENGINES_PER_OWNER = 8;
inline constexpr std::size_t LINE_CAP = 16'777'216; // a line either way
inline constexpr std::size_t ERROR_CAP = 65'536;      // a line of standard error
inline constexpr std::size_t ERRORS_PER_SECOND = 20;     // standard-error lines logged per engine and second
inline constexpr std::chrono::milliseconds GRACE{2'000};
// An engine's standard output the pages may not have taken yet: past it, the engine's pipe is
// not read until they take what was sent (a flooding engine waits on its own writes). A line
// counts its bytes and `LINE_WEIGHT` for its event.
inline constexpr std::size_t IN_FLIGHT = 1'048'576;
inline constexpr std::size_t LINE_WEIGHT = 128;

// A start request, checked.
struct EngineRequest {
    std::string session = "padrao";
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
};

// 1-64 bytes of ASCII letters, digits, "-", "." and "_".
bool valid_owner(std::string_view owner);

// `sessao` missing or empty is "padrao", else as an owner; at most 64 `args` of at most 32,768
// bytes without NUL; at most 64 `env` entries, names of a letter or "_" then letters, digits
// and "_" (1-128 bytes), never one the app keeps for itself ("ZEL_…") or one that steers the
// dynamic loader or the C library ("LD_…", "GCONV_PATH", …; any case), values of at most
// 32,768 bytes without NUL. "parametro_invalido" otherwise.
[[nodiscard]] lib::Outcome<EngineRequest> check_request(const std::optional<std::string>& session,
                                                          const std::optional<std::vector<std::string>>& args,
                                                          const std::optional<std::map<std::string, std::string>>& env);

// A line for an engine: at most 16 MiB, no "\n" or "\r". "parametro_invalido".
[[nodiscard]] lib::Outcome<void> check_line(std::string_view line);

// The engine's environment, in order: the inherited names that are set here (`herdado`
// answers this process's value of a name), then the request's `env` by name, then
// ZEL_PLUGIN_ID, ZEL_PLUGIN_DADOS and ZEL_PONTE=1. A later name replaces an earlier one.
std::vector<std::string> environment(std::string_view plugin, const EngineRequest& request,
                                  const std::filesystem::path& data,
                                  const std::function<std::optional<std::string>(const char*)>& inherited);

// Sends "plugin-motor" {dono, evento, dados} to every window; callable from any thread.
using Notifier = std::shared_ptr<const std::function<void(std::string event, lib::Json data)>>;
Notifier notices_to_screen(const lib::AppHandle& app, std::string owner);

// Download progress for the page: "motor.baixando" at most every 250 ms, and always the one
// that completes a known total.
class Progress {
public:
    Progress(Notifier notify, std::shared_ptr<lib::Clock> clock);
    void notify(std::uint64_t received, std::optional<std::uint64_t> total);

private:
    Notifier notify_;
    std::shared_ptr<lib::Clock> clock_;
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// The owner joins the active engines' owners: "canal_fechado" when it was closed; the channel
// of its running engine of that session when there is one (one being closed does not count).
[[nodiscard]] lib::Outcome<std::optional<std::string>> start(const lib::AppHandle& app, const std::string& owner,
                                                               const std::string& session);

// The plug-in's data folder for the signed-in user (0700, created when missing):
// plugins/<id>/dados/<16 hex digits of the SHA-256 of the lower-cased e-mail>. "sem_permissao"
// without a readable session, "interno" when it cannot be made.
[[nodiscard]] lib::Outcome<std::filesystem::path> data_folder(const lib::AppHandle& app, std::string_view plugin);

// Starts the engine (see the top of this file): its channel, or "canal_fechado",
// "motor_indisponivel", "interno".
[[nodiscard]] lib::Outcome<std::string> spawn(const lib::AppHandle& app, const std::string& plugin,
                                              const std::string& owner, const EngineRequest& request,
                                              const std::filesystem::path& executable,
                                              const std::filesystem::path& data, Notifier notify);

// Writes the line and "\n" whole: "canal_fechado" for a channel not the owner's, one being
// closed, or a write that fails.
boost::asio::awaitable<lib::Outcome<void>> send(lib::AppHandle app, std::string owner, std::string channel,
                                                  std::string line);

// Closes the owner's channel: its input at once, the kill 2 s later if it still runs.
// "canal_fechado" for a channel not the owner's.
[[nodiscard]] lib::Outcome<void> close(const lib::AppHandle& app, const std::string& owner, const std::string& channel);
// The owner may start no engine again in this run; each of its engines is closed as above.
void close_of_owner(const lib::AppHandle& app, const std::string& owner);
// Every active owner closed, every engine killed now (the main page loads again, the program ends).
void close_all(const lib::AppHandle& app);

// Whether a running engine was started from a file under `pasta`.
bool in_use(const lib::AppHandle& app, const std::filesystem::path& folder);

// Engines registered now (tests, benchmarks).
std::size_t registered(const lib::AppHandle& app);

// The supervisor program engines run under (lib::Child): the one beside this program, unless
// a test or benchmark, whose program lives elsewhere, names this build's.
void set_supervisor(const lib::AppHandle& app, std::filesystem::path supervisor);

// Fills the shell's hook that ends every engine when the main page loads and at the end.
void register_state(const lib::AppHandle& app);

} // namespace zel::plugins::engine_processes
