#pragma once
// An event the core sends to the interface, declared once with its payload type:
//
//   inline constexpr lib::Event<std::nullptr_t> meetings_changed{"meetings:changed"};
//   lib::emit(app, meetings_changed, nullptr);                   // lib/emit.hpp
//
// The feature's table file lists its events (`rows.add_event(lib::event_row(meetings_changed))`)
// so the interface's TypeScript map of event payloads derives from the payload type.
#include "lib/ts_types.hpp"

#include <cstddef>
#include <string_view>
#include <type_traits>

namespace zel::lib {

template <class P>
struct Event {
    using payload_type = P;
    std::string_view name;
};

struct EventRow {
    std::string_view name;
    TsTypeFn payload = nullptr;    // TypeScript type of the payload …
    std::string_view payload_text; // … or, for events of features not built yet, as text
};

namespace event_detail {
template <class P>
std::string payload_ts(TsTypes& types) {
    if constexpr (std::is_same_v<P, std::nullptr_t>) {
        return "null";
    } else {
        return ts_type<P>(types);
    }
}
} // namespace event_detail

template <class P>
EventRow event_row(const Event<P>& event) {
    return EventRow{event.name, &event_detail::payload_ts<P>, {}};
}

} // namespace zel::lib
