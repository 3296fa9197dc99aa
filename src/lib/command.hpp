#pragma once
// Declaring a command: the body's signature is the contract.
//
//   awaitable<boost::system::result<std::vector<domain::Grupo>, GruposError>>
//   list_groups(storage::Store& store, std::optional<std::string> project_id);
//
//   rows.add(lib::command<&list_groups>("list_groups", lib::async, 3, {"projectId"}));
//
// The parameters are, in order, what the body needs:
//  - `lib::AppHandle` (by value or const reference): the application handle;
//  - `S&` (a non-const reference): the managed state object of type S;
//  - `lib::Window`: the label of the calling window;
//  - any other type: an argument, read with the strict JSON layer from the key at the same
//    position in the row (`std::optional<T>`: the key may be missing or null).
// The row gives one key per argument (checked at compile time). The result is
// `boost::system::result<T, E>` (immediate) or an awaitable of it (asynchronous):
//  - T is answered as its JSON form (`void`: null; `lib::Json`: as it is), and the
//    interface's TypeScript type derives from T;
//  - E is the rejection: its `code()` (a feature's error type), or a string, or a JSON value.
//
// Include this header only in the feature's table file: it pulls in the JSON layer.
#include "domain/json/strict.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "lib/invoke.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zel::lib {

// Injected: the label of the window whose page made the call.
struct Window {
    std::string label;
};

namespace glue {

template <class F>
struct Signature;
template <class R, class... Ps>
struct Signature<R (*)(Ps...)> {
    using result = R;
    using params = std::tuple<Ps...>;
};

template <class P>
inline constexpr bool is_app = std::is_same_v<std::remove_cvref_t<P>, AppHandle>;
template <class P>
inline constexpr bool is_window = std::is_same_v<std::remove_cvref_t<P>, Window>;
template <class P>
inline constexpr bool is_state = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> &&
                                 !is_app<P> && !is_window<P>;
template <class P>
inline constexpr bool is_arg = !is_app<P> && !is_window<P> && !is_state<P>;

template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

template <class R>
struct Awaited {
    using type = R;
    static constexpr bool async = false;
};
template <class R>
struct Awaited<boost::asio::awaitable<R>> {
    using type = R;
    static constexpr bool async = true;
};

template <class R>
struct Outcome;
template <class T, class E>
struct Outcome<boost::system::result<T, E>> {
    using value = T;
    using error = E;
};
template <class T, class E>
struct Outcome<zel::Result<T, E>> {
    using value = T;
    using error = E;
};

// What the glue keeps for each parameter while the body runs.
template <class P>
struct Slot {
    using type = std::remove_cvref_t<P>;
};
template <class P>
    requires is_state<P>
struct Slot<P> {
    using type = std::remove_reference_t<P>*;
};

template <class Tuple>
struct Slots;
template <class... Ps>
struct Slots<std::tuple<Ps...>> {
    using type = std::tuple<typename Slot<Ps>::type...>;
};

template <class... Ps>
constexpr std::size_t count_args(std::tuple<Ps...>*) {
    return (std::size_t{0} + ... + (is_arg<Ps> ? 1 : 0));
}

template <class T>
Json encode_value(T&& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, Json>) {
        return std::forward<T>(value);
    } else {
        return json::to_value(value);
    }
}

template <class E>
Json encode_error(const E& error) {
    if constexpr (std::is_same_v<E, std::string>) {
        return Json(error);
    } else if constexpr (std::is_same_v<E, Json>) {
        return error;
    } else {
        return Json(std::string(error.code()));
    }
}

template <class R>
Reply encode(R&& outcome) {
    using O = std::remove_cvref_t<R>;
    using T = typename Outcome<O>::value;
    if (!outcome) return Reply{false, encode_error(outcome.error())};
    if constexpr (std::is_void_v<T>) {
        return Reply{true, Json(nullptr)};
    } else {
        return Reply{true, encode_value(std::move(*outcome))};
    }
}

// Reads the argument at `index` of the row into `out`; the refusal text when it cannot.
template <class T>
std::optional<std::string> read_arg(const Command& row, std::size_t index, const Call& call, T& out) {
    const Param& p = row.params[index];
    if (call.bytes_payload) return wrap_refusal(p.key, row.name, bytes_payload_text(p.key, row.name));
    const Json* found = call.args.is_object() ? json::find(call.args, p.key) : nullptr;
    if (found == nullptr) {
        if constexpr (IsOptional<T>::value) {
            out = T{};
            return std::nullopt;
        } else {
            return wrap_refusal(p.key, row.name, missing_key_text(p.key, row.name));
        }
    }
    auto read = json::from_value<T>(*found);
    if (!read) return wrap_refusal(p.key, row.name, read.error().message);
    out = std::move(*read);
    return std::nullopt;
}

// Fills the slots in parameter order; the first refusal stops it.
template <class Params, std::size_t I = 0, class Tuple>
std::optional<std::string> fill(const Command& row, const AppHandle& app, const Call& call, Tuple& slots,
                                std::size_t arg_index = 0) {
    if constexpr (I == std::tuple_size_v<Params>) {
        return std::nullopt;
    } else {
        using P = std::tuple_element_t<I, Params>;
        auto& slot = std::get<I>(slots);
        if constexpr (is_app<P>) {
            slot = app;
        } else if constexpr (is_window<P>) {
            slot = Window{call.window_label};
        } else if constexpr (is_state<P>) {
            slot = &app.state<std::remove_reference_t<P>>();
        } else {
            if (auto refusal = read_arg(row, arg_index, call, slot)) return refusal;
            return fill<Params, I + 1>(row, app, call, slots, arg_index + 1);
        }
        return fill<Params, I + 1>(row, app, call, slots, arg_index);
    }
}

template <class P, class S>
decltype(auto) pass(S& slot) {
    if constexpr (is_state<P>) {
        return *slot;
    } else if constexpr (std::is_lvalue_reference_v<P>) {
        return static_cast<P>(slot);
    } else {
        return std::move(slot);
    }
}

template <auto F, class Params, class Slots, std::size_t... I>
decltype(auto) call_body(Slots& slots, std::index_sequence<I...>) {
    return F(pass<std::tuple_element_t<I, Params>>(std::get<I>(slots))...);
}

template <auto F>
Reply run_immediate(const Command& row, const AppHandle& app, Call& call) {
    using Sig = Signature<decltype(F)>;
    using Params = typename Sig::params;
    typename Slots<Params>::type slots{};
    if (auto refusal = fill<Params>(row, app, call, slots)) return Reply{false, Json(*refusal)};
    return encode(call_body<F, Params>(slots, std::make_index_sequence<std::tuple_size_v<Params>>{}));
}

template <auto F>
boost::asio::awaitable<Reply> run_async(const Command& row, AppHandle app, Call& call) {
    using Sig = Signature<decltype(F)>;
    using Params = typename Sig::params;
    typename Slots<Params>::type slots{};
    if (auto refusal = fill<Params>(row, app, call, slots)) co_return Reply{false, Json(*refusal)};
    auto outcome = co_await call_body<F, Params>(slots, std::make_index_sequence<std::tuple_size_v<Params>>{});
    co_return encode(std::move(outcome));
}

template <class T>
std::string result_ts(TsTypes& types) {
    if constexpr (std::is_void_v<T>) {
        return "null";
    } else {
        return ts_type<T>(types);
    }
}

template <class T>
bool check_arg(const Json* value, std::string& error) {
    if (value == nullptr) return true;
    auto read = json::from_value<T>(*value);
    if (!read) error = read.error().message;
    return read.has_value();
}

template <class T>
Json example_arg() {
    return json::to_value(T{});
}

template <class P>
void describe_param(Command& row, std::string_view key) {
    using T = std::remove_cvref_t<P>;
    row.params.push_back(Param{key, IsOptional<T>::value, &ts_type<T>, &check_arg<T>, &example_arg<T>});
}

template <class Params, std::size_t... I>
void describe_params(Command& row, [[maybe_unused]] const char* const* keys, std::index_sequence<I...>) {
    [[maybe_unused]] std::size_t next = 0;
    (
        [&] {
            using P = std::tuple_element_t<I, Params>;
            if constexpr (is_arg<P>) {
                describe_param<P>(row, keys[next++]);
            } else if constexpr (is_state<P>) {
                row.states.push_back(state_need<std::remove_reference_t<P>>());
            }
        }(),
        ...);
}

template <auto F, Kind K>
Command make(std::string_view name, int subsystem, const char* const* keys) {
    using Sig = Signature<decltype(F)>;
    using Params = typename Sig::params;
    using Awaits = Awaited<typename Sig::result>;
    using T = typename Outcome<typename Awaits::type>::value;
    static_assert(Awaits::async == (K == Kind::Async),
                  "an async row needs a coroutine body, an immediate row a plain one");
    Command row;
    row.name = name;
    row.kind = K;
    row.subsystem = subsystem;
    describe_params<Params>(row, keys, std::make_index_sequence<std::tuple_size_v<Params>>{});
    row.result = &result_ts<T>;
    if constexpr (Awaits::async) {
        row.run_async = &run_async<F>;
    } else {
        row.run_immediate = &run_immediate<F>;
    }
    return row;
}

} // namespace glue

// A row for body F with one key per argument, in the body's parameter order.
template <auto F, Kind K, std::size_t N>
Command command(std::string_view name, KindTag<K>, int subsystem, const char* const (&keys)[N]) {
    using Sig = glue::Signature<decltype(F)>;
    static_assert(N == glue::count_args(static_cast<typename Sig::params*>(nullptr)),
                  "the row must name one key per argument of the body, in order");
    return glue::make<F, K>(name, subsystem, keys);
}

// A row for a body that reads no arguments.
template <auto F, Kind K>
Command command(std::string_view name, KindTag<K>, int subsystem) {
    using Sig = glue::Signature<decltype(F)>;
    static_assert(glue::count_args(static_cast<typename Sig::params*>(nullptr)) == 0,
                  "the body reads arguments: name their keys in the row");
    return glue::make<F, K>(name, subsystem, nullptr);
}

} // namespace zel::lib
