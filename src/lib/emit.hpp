#pragma once
// Sending a declared event (lib/event.hpp) with its payload written by the strict JSON layer.
// Callable from any thread that holds the application handle; a failed send is dropped.
#include "domain/json/strict.hpp"
#include "lib/app_handle.hpp"
#include "lib/event.hpp"

#include <type_traits>

namespace zel::lib {

namespace event_detail {
template <class P>
Json payload_json(const P& payload) {
    if constexpr (std::is_same_v<P, std::nullptr_t>) {
        return Json(nullptr);
    } else if constexpr (std::is_same_v<P, Json>) {
        return payload;
    } else {
        return json::to_value(payload);
    }
}
} // namespace event_detail

// To every window that listens to it.
template <class P>
void emit(const AppHandle& app, const Event<P>& event, const std::type_identity_t<P>& payload) {
    app.emit_json(event.name, event_detail::payload_json(payload));
}

// To every window that listens to it; `taken` runs once they have taken it (lib/events.hpp).
template <class P>
void emit_then(const AppHandle& app, const Event<P>& event, const std::type_identity_t<P>& payload,
               std::function<void()> taken) {
    app.emit_json_then(event.name, event_detail::payload_json(payload), std::move(taken));
}

// To the window with that label, when it listens to it.
template <class P>
void emit_to(const AppHandle& app, std::string_view label, const Event<P>& event,
             const std::type_identity_t<P>& payload) {
    app.emit_json_to(label, event.name, event_detail::payload_json(payload));
}

} // namespace zel::lib
