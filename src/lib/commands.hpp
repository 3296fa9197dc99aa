#pragma once
// The command table: every command the interface can call, declared once with its kind,
// owning area, parameters, result type and body. The dispatcher, the argument glue, the
// list of commands still to build and the generated TypeScript module all derive from it.
//
// A body reads already-decoded parameters from `Args` and answers `ok(json)` or
// `fail("code")`:
//
//   lib::Answer app_version(lib::Args&);                                  // immediate
//   boost::asio::awaitable<lib::Answer> get_meeting(lib::Args args);     // asynchronous
//
// and is plugged into its row of the table (src/lib/command_table.cpp) by name. Parameters
// are declared with `arg<T>("camelKey")` (T read by the strict JSON layer; `std::optional<T>`
// makes the key optional), `app()` for the application handle and `state<S>("key")` for a
// managed state object.
#include "lib/app_handle.hpp"
#include "lib/invoke.hpp"
#include "lib/state.hpp"
#include "lib/ts_types.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>
#include <nlohmann/json.hpp> // bodies build their JSON results

#include <any>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zel::lib {

// What a body answers: a JSON result, or the error text handed to the interface unchanged.
using Answer = boost::system::result<Json, std::string>;

Answer ok();                // the JSON null
Answer ok(Json value);
Answer fail(std::string error);

enum class Kind : std::uint8_t { Immediate, Async };
inline constexpr Kind immediate = Kind::Immediate;
inline constexpr Kind async = Kind::Async;

struct Command;

// The decoded parameters of one call, in declared order, with the call's context.
class Args {
public:
    Args(AppHandle app, const Command& command, std::string window_label);

    const AppHandle& app() const { return app_; }
    const Command& command() const { return *command_; }
    const std::string& window_label() const { return window_; }

    // The value of parameter `key`, of the type it was declared with (`std::optional<U>` for
    // an optional one). A key or type the command does not declare is a bug (std::logic_error).
    template <class T>
    const T& get(std::string_view key) const {
        if (const T* value = std::any_cast<T>(&slot(key))) return *value;
        throw std::logic_error("parâmetro com tipo diferente do declarado");
    }
    template <class T>
    T take(std::string_view key) {
        if (T* value = std::any_cast<T>(&slot(key))) return std::move(*value);
        throw std::logic_error("parâmetro com tipo diferente do declarado");
    }

    // A managed state object the command declares (or any registered one).
    template <class S>
    S& state() const {
        return app_.state<S>();
    }

    // For the glue: stores the value of the parameter at `index`.
    void set(std::size_t index, std::any value);

private:
    const std::any& slot(std::string_view key) const;
    std::any& slot(std::string_view key);

    AppHandle app_;
    const Command* command_;
    std::string window_;
    std::vector<std::any> values_;
};

using ImmediateBody = Answer (*)(Args&);
using AsyncBody = boost::asio::awaitable<Answer> (*)(Args);

// The body slot of a row: none (the command answers "nao_implementado"), or a function of
// the row's kind.
struct Body {
    ImmediateBody immediate = nullptr;
    AsyncBody async = nullptr;

    Body() = default;
    Body(std::nullptr_t) {}
    Body(ImmediateBody f) : immediate(f) {}
    Body(AsyncBody f) : async(f) {}
    bool built() const { return immediate != nullptr || async != nullptr; }
};

enum class Source : std::uint8_t { Argument, AppHandle, State };

// The decoder of one argument: reads `value` (nullptr: an optional key that is missing)
// into `out`, or gives the reader's refusal text.
using DecodeFn = bool (*)(const Json* value, std::any& out, std::string& error);

struct Param {
    std::string_view key;
    Source source = Source::Argument;
    bool optional = false;     // an argument that may be missing or null
    StateKey state = nullptr;  // Source::State
    DecodeFn decode = nullptr; // Source::Argument
    TsTypeFn ts = nullptr;     // Source::Argument
};

struct Command {
    std::string_view name;
    Kind kind;
    int subsystem; // the owning area (1, 3 … 11)
    std::vector<Param> params;
    std::string_view result; // TypeScript type of the result (names from `result_types()`)
    Body body;
};

namespace detail {
template <class T>
bool decode_value(const Json& value, std::any& out, std::string& error); // in command_args.hpp

template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};
} // namespace detail

// A parameter read from the arguments object under `key`, as T.
template <class T>
Param arg(std::string_view key) {
    constexpr bool optional = detail::IsOptional<T>::value;
    Param p;
    p.key = key;
    p.source = Source::Argument;
    p.optional = optional;
    p.decode = [](const Json* value, std::any& out, std::string& error) -> bool {
        if (value == nullptr) {
            out = T{};
            return true;
        }
        return detail::decode_value<T>(*value, out, error);
    };
    p.ts = &ts_type<T>;
    return p;
}

// The application handle (injected).
inline Param app() {
    Param p;
    p.key = "app";
    p.source = Source::AppHandle;
    return p;
}

// A managed state object (injected), e.g. `state<storage::Store>("store")`. S may be
// an incomplete type here.
template <class S>
Param state(std::string_view key) {
    Param p;
    p.key = key;
    p.source = Source::State;
    p.state = state_key<S>();
    return p;
}

// The table, in declared order (by owning area, then name).
const std::vector<Command>& command_table();

// The row named exactly `name` (byte for byte, 6 to 29 characters), or nullptr.
const Command* find_command(std::string_view name);

// TypeScript declarations of the result types the table names (name, definition).
const std::vector<TsDecl>& result_types();

// Events the core sends to the interface: name and payload TypeScript type.
struct EventName {
    std::string_view name;
    std::string_view payload;
};
const std::vector<EventName>& event_names();

// The TypeScript module of the interface: one typed function per command, the argument and
// result types, and the event names with their payload types (web/src/generated/commands.ts).
std::string commands_typescript();

// Dispatches one call for `app`: false (and the call untouched) when no command has its
// name; otherwise the call is answered exactly once, now (immediate) or from a task on the
// runtime (asynchronous).
bool dispatch(const AppHandle& app, Call& call);

// Runs one row for a call whose name already matched it (the glue behind `dispatch`).
void run(const Command& command, const AppHandle& app, Call& call);

// The texts with which calls are refused.
std::string not_found_text(std::string_view name);                  // Command {} not found
std::string wrap_refusal(std::string_view key, std::string_view command, std::string_view inner);
std::string state_not_managed_text(std::string_view key, std::string_view command);

} // namespace zel::lib
