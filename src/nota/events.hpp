#pragma once
// Events of the shared note.
#include "domain/json/describe.hpp"
#include "lib/event.hpp"

#include <string>

namespace zel::nota {

// A note or presence update from the room, exactly as received.
struct AtualizacaoDaSala {
    std::string meeting_id;
    std::string update;
};
constexpr auto describe(json::Tag<AtualizacaoDaSala>) {
    return json::record<AtualizacaoDaSala>("RoomUpdate", json::required("meetingId", &AtualizacaoDaSala::meeting_id),
                                           json::required("update", &AtualizacaoDaSala::update));
}

inline constexpr lib::Event<AtualizacaoDaSala> live_note{"live:note"};
inline constexpr lib::Event<AtualizacaoDaSala> live_presence{"live:presence"};
inline constexpr lib::Event<std::string> live_note_compact{"live:noteCompact"};
inline constexpr lib::Event<std::string> live_note_room_closed{"live:noteRoomClosed"};

// Declared here, listed in the command table with the feature that owns it (the recording's
// forwarder sends it too).
inline constexpr lib::Event<std::string> transcription_resumed{"transcription:resumed"};

} // namespace zel::nota
