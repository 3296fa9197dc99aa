#pragma once
// Events of the floating windows.
#include "domain/json/describe.hpp"
#include "lib/event.hpp"

#include <string>

namespace zel::overlay {

// A recording runs (true) or not, to the mascot's window only.
inline constexpr lib::Event<bool> mascot_recording_changed{"buddy:recording"};

// An accepted invitation: the main window opens that meeting and starts recording it.
inline constexpr lib::Event<std::string> live_open{"live:open"};

// From the tips column to every window: the meeting page showing that meeting scrolls its
// transcript to the moment ("h:mm:ss").
struct TipMoment {
    std::string meeting_id;
    std::string moment;
};
constexpr auto describe(json::Tag<TipMoment>) {
    return json::record<TipMoment>("TipMoment", json::required("meetingId", &TipMoment::meeting_id),
                                   json::required("moment", &TipMoment::moment));
}
inline constexpr lib::Event<TipMoment> copilot_open_moment{"copilot:abrir-trecho"};

} // namespace zel::overlay
