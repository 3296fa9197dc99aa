#pragma once
// What every reader of a meeting's room socket does with the room's messages: the recording's
// forwarder and the shared-note follower hand the messages they share to one `RoomEvents`,
// one function per message, and add only what is theirs (the forwarder its offsets, the
// call-end watch, recaps and its way back after a drop; the follower its offsets).
//
// Each function may wait on the store: readers call them off the asynchronous workers.
#include "lib/app_handle.hpp"
#include "stt/stt.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::shared_note {

class RoomEvents {
public:
    // `area`: the log area of the reader, for the failures logged here.
    RoomEvents(lib::AppHandle app, std::string meeting_id, std::string_view area);

    const std::string& meeting_id() const { return meeting_id_; }

    // Names the voice by the speaker's account, then stores the segment at `at_ms` (once per
    // room sequence and text) and announces it. True when it made a new row.
    bool segment(const stt::SttEvent::Segment& segment, std::int64_t at_ms) const;
    // Relayed as they came.
    void note(const stt::SttEvent::Note& note) const;
    void presence(const stt::SttEvent::Presence& presence) const;
    void note_compact(const stt::SttEvent::NoteCompact&) const;
    void resumed(const stt::SttEvent::Resumed&) const;
    // Records whose voice a person is, and announces the meeting's voices (after a failure too).
    void speaker(const stt::SttEvent::Speaker& speaker) const;
    // Mirrors the notice's title; the classification is never taken from the notice: a
    // reclassified meeting is read from the room again.
    void meeting(const stt::SttEvent::Meeting& meeting) const;

private:
    lib::AppHandle app_;
    std::string meeting_id_;
    std::string_view area_;
};

} // namespace zel::shared_note
