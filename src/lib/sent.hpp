#pragma once
// A value a server sent, answered to the page exactly as it came: nothing added, dropped or
// reshaped, whatever its kind (null for an empty or unreadable body, a list, a text, an object
// with members nobody here knows).
//
//   awaitable<BoardsResult<lib::Sent<BoardReply>>> board_api(lib::AppHandle app, BoardCall call);
//   ...
//   co_return lib::Sent<BoardReply>{std::move(reply)};
//
// `R` is a described record naming the members the page reads. It gives the page its type and
// nothing else: the core never reads the value through it. The generated module types the
// answer `Sent<R>`: R's members, each optional and typed as read, with every other member kept
// as a JSON value, or a value that is no object; `membersOf(answer)` gives its members (none
// for a value that is no object).
#include "lib/ts_types.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace zel::lib {

template <class R>
struct Sent {
    json::Value value;
};

template <class T>
inline constexpr bool is_sent = false;
template <class R>
inline constexpr bool is_sent<Sent<R>> = true;

template <class R>
json::Value write_json(const Sent<R>& sent) {
    return sent.value;
}

template <class R>
std::string ts_type(json::Tag<Sent<R>>, TsTypes& types) {
    TsTypes::SentScope scope(types);
    return "Sent<" + ts_detail::record<R>(types, RecordForm::Open) + ">";
}

} // namespace zel::lib
