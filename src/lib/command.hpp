#pragma once
// Declaring a command: the body's signature is the contract.
//
//   awaitable<zel::Result<std::vector<domain::MeetingGroup>, GruposError>>
//   list_groups(storage::Store& store, std::optional<std::string> project_id);
//
//   rows.add(lib::command<&list_groups>("list_groups", lib::async, lib::Area::Accounts, {"projectId"}));
//
// The parameters are, in order, what the body needs:
//  - `lib::AppHandle` (by value or const reference): the application handle;
//  - `S&` (a non-const reference): the managed state object of type S;
//  - `lib::Window`: the calling window (its label and the load of its page);
//  - any other type: an argument, read with the strict JSON layer from the key at the same
//    position in the row (`std::optional<T>`: the key may be missing or null).
// The row gives one key per argument (checked at compile time).
//
// Keys bound by position are safe only while no two arguments share a type: swapping the keys
// of two texts would still build. So a body that needs two or more arguments of one type
// (a value and its optional count as one type, and so do all numbers) takes one arguments
// record instead, each key written next to the field it fills, and its row names no keys:
//
//   struct PresenceArgs {
//       std::string meeting_id;
//       std::string state;
//   };
//   constexpr auto describe(json::Tag<PresenceArgs>) {
//       return lib::arguments<PresenceArgs>(json::required("meetingId", &PresenceArgs::meeting_id),
//                                           json::required("state", &PresenceArgs::state));
//   }
//   awaitable<lib::Outcome<void>> send_presence_update(lib::AppHandle app, PresenceArgs args);
//   rows.add(lib::command<&send_presence_update>("send_presence_update", lib::async, lib::Area::Meetings));
//
// A required key fills a plain member, an optional key (`json::optional`) a std::optional one.
// A row that names keys for such a body, or a body with two arguments of one type bound by
// position, does not compile.
//
// The result is `zel::Result<T, E>` (immediate) or an awaitable of it (asynchronous):
//  - T is answered as its JSON form (`void`: null; `lib::Json`: as it is; `lib::Sent<R>`, a
//    server's value, as it came, typed for the page by R), and the interface's TypeScript type
//    derives from T;
//  - E is the rejection: its `code()` (a feature's error type), or a string, or a JSON value.
//
// Include this header only in the feature's table file: it pulls in the JSON layer.
#include "domain/json/strict.hpp"
#include "lib/app_handle.hpp"
#include "lib/arguments.hpp"
#include "lib/command_row.hpp"
#include "lib/invoke.hpp"
#include "lib/sent.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zel::lib {

// Injected: the window whose page made the call.
struct Window {
    std::string label;
    std::uint64_t page = 0; // the shell's number for this load of the window's page
};

namespace glue {

template <class T>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

template <class D>
struct IsArgumentsDesc : std::false_type {};
template <class R, class... Fs>
struct IsArgumentsDesc<ArgumentsDesc<R, Fs...>> : std::true_type {};

template <class T>
concept ArgumentsRecord = requires { describe(json::Tag<T>{}); } &&
                          IsArgumentsDesc<std::remove_cvref_t<decltype(describe(json::Tag<T>{}))>>::value;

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
template <class P>
inline constexpr bool is_record_arg = is_arg<P> && ArgumentsRecord<std::remove_cvref_t<P>>;

// What a key's value looks like to the page: a value and its optional are one type, and so
// are all numbers.
template <class T>
struct KindOf {
    using type = std::conditional_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, double, T>;
};
template <class U>
struct KindOf<std::optional<U>> : KindOf<U> {};
template <class P>
using kind_of = typename KindOf<std::remove_cvref_t<P>>::type;

template <class... Ps>
constexpr std::size_t count_args(std::tuple<Ps...>*) {
    return (std::size_t{0} + ... + (is_arg<Ps> ? 1 : 0));
}
template <class... Ps>
constexpr std::size_t count_record_args(std::tuple<Ps...>*) {
    return (std::size_t{0} + ... + (is_record_arg<Ps> ? 1 : 0));
}

template <class A, class... Rest>
constexpr bool kind_repeats() {
    if constexpr (!is_arg<A>) {
        return false;
    } else {
        return (... || (is_arg<Rest> && std::is_same_v<kind_of<A>, kind_of<Rest>>));
    }
}
constexpr bool two_of_one_kind(std::tuple<>*) { return false; }
template <class P, class... Ps>
constexpr bool two_of_one_kind(std::tuple<P, Ps...>*) {
    return kind_repeats<P, Ps...>() || two_of_one_kind(static_cast<std::tuple<Ps...>*>(nullptr));
}

template <auto F>
using params_of = typename Signature<decltype(F)>::params;

} // namespace glue

// A body whose arguments the row may name by position: none of them is an arguments record,
// and no two share a type (a swap of their keys would go unseen).
template <auto F>
concept PositionalArguments = glue::count_record_args(static_cast<glue::params_of<F>*>(nullptr)) == 0 &&
                              !glue::two_of_one_kind(static_cast<glue::params_of<F>*>(nullptr));

// A body whose row names no keys: it reads no arguments, or exactly one arguments record.
template <auto F>
concept ArgumentsByName =
    glue::count_args(static_cast<glue::params_of<F>*>(nullptr)) ==
    glue::count_record_args(static_cast<glue::params_of<F>*>(nullptr)) &&
    glue::count_record_args(static_cast<glue::params_of<F>*>(nullptr)) <= 1;

// The parameter description of an argument of type T read from `key`.
template <class T>
Param param_of(std::string_view key, bool optional = glue::IsOptional<T>::value);

namespace glue {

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

// What the glue keeps for each parameter while the body runs. The slots are value-initialised
// before they are filled, so what cannot be made empty cheaply is held by pointer: a state
// object, and the application handle (the caller's, which outlives the body's call).
template <class P>
struct Slot {
    using type = std::remove_cvref_t<P>;
};
template <class P>
    requires is_state<P>
struct Slot<P> {
    using type = std::remove_reference_t<P>*;
};
template <class P>
    requires is_app<P>
struct Slot<P> {
    using type = const AppHandle*;
};

template <class Tuple>
struct Slots;
template <class... Ps>
struct Slots<std::tuple<Ps...>> {
    using type = std::tuple<typename Slot<Ps>::type...>;
};

template <class T>
Json encode_value(T&& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, Json>) {
        return std::forward<T>(value);
    } else if constexpr (is_sent<V>) {
        return std::move(value.value);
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
    // By hand: every command's error becomes the reply frame here, the one place it does.
    if (!outcome) return Reply{false, encode_error(outcome.error())};
    if constexpr (std::is_void_v<T>) {
        return Reply{true, Json(nullptr)};
    } else {
        return Reply{true, encode_value(std::move(*outcome))};
    }
}

// Reads the argument at `index` of the row into `out`; the refusal text when it cannot. A
// text is taken out of the call rather than copied (the call is the glue's own and nothing
// reads its arguments again): a file sent as base64 is the longest thing a page sends.
template <class T>
std::optional<std::string> read_arg(const Command& row, std::size_t index, Call& call, T& out) {
    const Param& p = row.params[index];
    auto found = find_arg(row, p, call);
    if (found.refusal) return std::move(found.refusal);
    if (found.value == nullptr) {
        out = T{};
        return std::nullopt;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (found.value->is_string()) {
            out = std::move(const_cast<Json*>(found.value)->template get_ref<std::string&>());
            return std::nullopt;
        }
    }
    auto read = json::from_value<T>(*found.value);
    // By hand: an argument's refusal is told with its key and the command's name.
    if (!read) return wrap_refusal(p.key, row.name, read.error().message);
    out = std::move(*read);
    return std::nullopt;
}

// Reads an arguments record key by key, from the row's parameter `first` on.
template <class R>
std::optional<std::string> read_record(const Command& row, std::size_t first, Call& call, R& out) {
    static constexpr auto desc = describe(json::Tag<R>{});
    constexpr std::size_t n = std::tuple_size_v<decltype(desc.keys)>;
    std::optional<std::string> refusal;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((refusal = read_arg(row, first + I, call, out.*(std::get<I>(desc.keys).member)), !refusal) && ...);
    }(std::make_index_sequence<n>{});
    return refusal;
}

template <class Params, std::size_t I>
constexpr std::size_t args_before() {
    return []<std::size_t... J>(std::index_sequence<J...>) {
        return (std::size_t{0} + ... + (is_arg<std::tuple_element_t<J, Params>> ? 1 : 0));
    }(std::make_index_sequence<I>{});
}

// Fills the slots in parameter order; the first refusal stops it.
template <class Params, std::size_t I = 0, class Tuple>
std::optional<std::string> fill(const Command& row, const AppHandle& app, Call& call, Tuple& slots) {
    if constexpr (I == std::tuple_size_v<Params>) {
        return std::nullopt;
    } else {
        using P = std::tuple_element_t<I, Params>;
        auto& slot = std::get<I>(slots);
        if constexpr (is_app<P>) {
            slot = &app;
        } else if constexpr (is_window<P>) {
            slot = Window{call.window_label, call.page};
        } else if constexpr (is_state<P>) {
            slot = &app.state<std::remove_reference_t<P>>();
        } else if constexpr (is_record_arg<P>) {
            if (auto refusal = read_record(row, 0, call, slot)) return refusal;
        } else {
            // Positional arguments: the n-th argument reads the n-th key.
            if (auto refusal = read_arg(row, args_before<Params, I>(), call, slot)) return refusal;
        }
        return fill<Params, I + 1>(row, app, call, slots);
    }
}

template <class P, class S>
decltype(auto) pass(S& slot) {
    if constexpr (is_state<P> || is_app<P>) {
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
    using Params = params_of<F>;
    typename Slots<Params>::type slots{};
    if (auto refusal = fill<Params>(row, app, call, slots)) return Reply{false, Json(*refusal)};
    return encode(call_body<F, Params>(slots, std::make_index_sequence<std::tuple_size_v<Params>>{}));
}

template <auto F>
boost::asio::awaitable<Reply> run_async(const Command& row, AppHandle app, Call& call) {
    using Params = params_of<F>;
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

// One parameter per key of an arguments record, in its declared order.
template <class R>
void describe_record(Command& row) {
    static constexpr auto desc = describe(json::Tag<R>{});
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                constexpr auto key = std::get<I>(desc.keys);
                using M = std::remove_cvref_t<decltype(std::declval<R&>().*(key.member))>;
                static_assert(key.presence == json::Presence::Required || key.presence == json::Presence::Optional,
                              "an argument key is required or optional");
                static_assert((key.presence == json::Presence::Optional) == IsOptional<M>::value,
                              "an optional key fills a std::optional member, a required one a plain member");
                row.params.push_back(param_of<M>(key.key));
            }(),
            ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(desc.keys)>>{});
}

template <class Params, std::size_t... I>
void describe_params(Command& row, [[maybe_unused]] const char* const* keys, std::index_sequence<I...>) {
    [[maybe_unused]] std::size_t next = 0;
    (
        [&] {
            using P = std::tuple_element_t<I, Params>;
            if constexpr (is_record_arg<P>) {
                describe_record<std::remove_cvref_t<P>>(row);
            } else if constexpr (is_arg<P>) {
                row.params.push_back(param_of<std::remove_cvref_t<P>>(keys[next++]));
            } else if constexpr (is_state<P>) {
                row.states.push_back(state_need<std::remove_reference_t<P>>());
            }
        }(),
        ...);
}

template <auto F, Kind K>
Command make(std::string_view name, Area area, const char* const* keys) {
    using Sig = Signature<decltype(F)>;
    using Params = typename Sig::params;
    using Awaits = Awaited<typename Sig::result>;
    using T = typename Outcome<typename Awaits::type>::value;
    static_assert(Awaits::async == (K == Kind::Async),
                  "an async row needs a coroutine body, an immediate row a plain one");
    Command row;
    row.name = name;
    row.kind = K;
    row.area = area;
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

template <class T>
Param param_of(std::string_view key, bool optional) {
    return Param{key, optional, &ts_type<T>, &glue::check_arg<T>, &glue::example_arg<T>};
}

// A row for body F with one key per argument, in the body's parameter order. Only for bodies
// whose arguments all differ in type; the others take an arguments record.
template <auto F, Kind K, std::size_t N>
    requires PositionalArguments<F> && (N == glue::count_args(static_cast<glue::params_of<F>*>(nullptr)))
Command command(std::string_view name, KindTag<K>, Area area, const char* const (&keys)[N]) {
    return glue::make<F, K>(name, area, keys);
}

// A row for a body that reads no arguments, or one arguments record (its keys are the row's).
template <auto F, Kind K>
    requires ArgumentsByName<F>
Command command(std::string_view name, KindTag<K>, Area area) {
    return glue::make<F, K>(name, area, nullptr);
}

} // namespace zel::lib
