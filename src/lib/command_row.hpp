#pragma once
// One row of the command table: the name the interface calls, its kind, the owning area,
// the argument keys with their TypeScript types, the state objects it needs, the result's
// TypeScript type, and the glue that runs its body. Rows are made by `lib::command<&body>`
// (lib/command.hpp) in each feature's own table file; the composition root gathers them.
//
// This header is light: it names JSON values and coroutines without including them.
#include "lib/event.hpp"
#include "lib/state.hpp"
#include "lib/ts_types.hpp"

#include <boost/asio/awaitable.hpp>
#include "domain/result.hpp"

#include <boost/system/result.hpp>
#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::lib {

using Json = nlohmann::ordered_json;

class AppHandle;
struct Call;
struct Reply;
struct Command;

// The short code a command fails with when its feature has no error type of its own. Made
// only by `fail`, so that no value a command answers converts into it by accident, or from an
// error type that declares, beside itself, the code it answers as:
//
//   constexpr std::string_view command_code(StorageError e) { return code(e); }   // found by ADL
//   ZEL_CO_TRY(auto rows, co_await lib::run_blocking([&] { return store.list(); }));
class ErrorCode {
public:
    ErrorCode() = default;
    template <class E>
        requires requires(const E& e) {
            { command_code(e) } -> std::convertible_to<std::string_view>;
        }
    ErrorCode(const E& error) : value_(std::string_view(command_code(error))) {} // NOLINT: declared by E
    std::string_view code() const { return value_; }

private:
    struct Made {};
    ErrorCode(Made, std::string value) : value_(std::move(value)) {}
    friend ErrorCode fail(std::string code);
    std::string value_;
};

inline ErrorCode fail(std::string code) { return ErrorCode(ErrorCode::Made{}, std::move(code)); }

template <class T>
using Outcome = zel::Result<T, ErrorCode>;

enum class Kind : std::uint8_t { Immediate, Async };

// The area of the product that owns a command; the table is ordered by it.
enum class Area : std::uint8_t {
    Shell = 1,           // windows, dispatch, notifications
    Store = 2,           // records and the local store
    Accounts = 3,        // accounts and workspace
    Recording = 4,       // recording and transcription
    Meetings = 5,        // meetings and live rooms
    Minutes = 6,
    Ai = 7,              // AI services
    NotebookAndChat = 8,
    SyncAndBackup = 9,
    Boards = 10,         // boards and the document viewer
    Plugins = 11,
};

// The kinds as rows name them; each converts to `Kind` and lets `command<&body>` check, at
// compile time, that the body has the row's form (a coroutine for `async`).
template <Kind K>
struct KindTag {
    constexpr operator Kind() const { return K; } // NOLINT: a tag is its kind
};
inline constexpr KindTag<Kind::Immediate> immediate{};
inline constexpr KindTag<Kind::Async> async{};

// Reads one argument value (nullptr: an optional key that is missing) only to check it; gives
// the reader's refusal text. Rows without a body use it to refuse bad arguments all the same.
using CheckFn = bool (*)(const Json* value, std::string& error);
// A value the argument accepts: the written form of its type's default (tests, fuzz seeds).
using ExampleFn = Json (*)();

struct Param {
    std::string_view key;      // camelCase, as the interface sends it
    bool optional = false;     // may be missing or null
    TsTypeFn ts = nullptr;     // TypeScript type of the value
    CheckFn check = nullptr;   // reads the value only to judge it
    ExampleFn example = nullptr;
};

// A managed state object the body needs (injected, not read from the arguments).
struct StateNeed {
    std::string_view field; // named in the refusal when it was never registered
    StateKey key = nullptr;
};

// Runs a built body for one call whose states are known to be registered. The immediate
// form answers before it returns; the asynchronous one when the coroutine ends. Both throw
// only on a bug (the dispatcher turns that into "interno").
using ImmediateRun = Reply (*)(const Command& row, const AppHandle& app, Call& call);
using AsyncRun = boost::asio::awaitable<Reply> (*)(const Command& row, AppHandle app, Call& call);

struct Command {
    std::string_view name;
    Kind kind = Kind::Async;
    Area area = Area::Shell;
    std::vector<Param> params; // the arguments, in the body's order
    std::vector<StateNeed> states;
    TsTypeFn result = nullptr;          // TypeScript type of the result …
    std::string_view result_text;       // … or, for rows without a body, its name as text
    ImmediateRun run_immediate = nullptr;
    AsyncRun run_async = nullptr;

    bool built() const { return run_immediate != nullptr || run_async != nullptr; }
};

// A feature's rows and events, added in its own table file and gathered by the composition
// root.
class CommandRows {
public:
    void add(Command row) { rows_.push_back(std::move(row)); }
    void add_event(EventRow event) { events_.push_back(event); }
    std::vector<Command>& rows() { return rows_; }
    std::vector<EventRow>& events() { return events_; }

private:
    std::vector<Command> rows_;
    std::vector<EventRow> events_;
};

// The value a call gives for the row's parameter `p`: nullptr for an optional key that is
// missing; the refusal text when the call gives none it may.
struct ArgLookup {
    const Json* value = nullptr;
    std::optional<std::string> refusal;
};
ArgLookup find_arg(const Command& row, const Param& p, const Call& call);

// Reads every argument of the row only to judge it: the first refusal text, if any. Rows
// without a body refuse bad arguments with it all the same.
std::optional<std::string> check_args(const Command& row, const Call& call);

// The texts with which calls are refused.
std::string not_found_text(std::string_view name);                  // Command {} not found
std::string wrap_refusal(std::string_view key, std::string_view command, std::string_view inner);
std::string missing_key_text(std::string_view key, std::string_view command);
std::string bytes_payload_text(std::string_view key, std::string_view command);
std::string state_not_managed_text(std::string_view key, std::string_view command);

// The field name a state type is refused under: `S::state_field` when it declares one.
template <class S>
constexpr std::string_view state_field() {
    if constexpr (requires { S::state_field; }) {
        return S::state_field;
    } else {
        return "state";
    }
}

template <class S>
StateNeed state_need() {
    return StateNeed{state_field<S>(), state_key<S>()};
}

} // namespace zel::lib
