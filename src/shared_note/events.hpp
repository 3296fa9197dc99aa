#pragma once
// Events of the shared note.
#include "domain/json/describe.hpp"
#include "lib/event.hpp"

#include <string>

namespace zel::shared_note {

// A note or presence update from the room, exactly as received.
struct RoomUpdate {
    std::string meeting_id;
    std::string update;
};
constexpr auto describe(json::Tag<RoomUpdate>) {
    return json::record<RoomUpdate>("RoomUpdate", json::required("meetingId", &RoomUpdate::meeting_id),
                                    json::required("update", &RoomUpdate::update));
}

inline constexpr lib::Event<RoomUpdate> live_note{"live:note"};
inline constexpr lib::Event<RoomUpdate> live_presence{"live:presence"};
inline constexpr lib::Event<std::string> live_note_compact{"live:noteCompact"};
inline constexpr lib::Event<std::string> live_note_room_closed{"live:noteRoomClosed"};

// Declared here, listed in the command table with the feature that owns it (the recording's
// forwarder sends it too).
inline constexpr lib::Event<std::string> transcription_resumed{"transcription:resumed"};

} // namespace zel::shared_note
