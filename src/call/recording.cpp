/*
 * Finds the live recording through the room open for the Recording holder, and stops it by calling
 * that room's stop function, if present.
 */
#include "call/recording.hpp"

#include "meetings/base/open_rooms.hpp"

namespace zel::call {

bool recording_running(const lib::AppHandle& app) {
    return meetings::open_rooms(app).of(meetings::Holder::Recording).has_value();
}

void stop_recording(const lib::AppHandle& app) {
    auto& rooms = meetings::open_rooms(app);
    auto recording = rooms.of(meetings::Holder::Recording);
    if (!recording) return;
    if (auto stop = rooms.recording_stop(recording->meeting_id)) stop();
}

} // namespace zel::call
