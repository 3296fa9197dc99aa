#pragma once
// The room's messages as the reader reads them (internal to src/stt), declared once: one
// described record per "type", read from the same object by one tagged reader. Every key is
// lenient (the room may send anything): a missing or mistyped value takes the default below;
// only the keys a message cannot do without are required, and without them the message gives
// no event. The rules that go beyond types (trimming, labels, e-mails) are applied after the
// reading, in room.cpp.
#include "domain/json/describe.hpp"
#include "stt/stt.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zel::stt {

// Whether a key is there at all, whatever its value (null included).
struct KeyPresent {
    bool present = false;
};

// The room's own notices, turned into events (or log lines) after reading.
struct MeetingNotice {
    std::optional<std::string> title;
    bool reclassified = false;
    // Any classification key means the classification changed: the room is read again. Their
    // values are never used.
    KeyPresent project_id;
    KeyPresent meeting_type_id;
    KeyPresent group_id;
};
struct PausedNotice {
    std::optional<std::string> reason;
    std::optional<std::string> detail;
};
struct SourceNotice {
    std::optional<std::string> email;
};
struct CostNotice {};
struct ReadyNotice {
    std::uint64_t sample_rate = 0;
};

// (A notice of the room's own comes first: the event records nested in SttEvent do not count as
// default-constructible to the compiler, and the variant's first alternative must be.)
struct RoomMessage {
    std::variant<CostNotice, SttEvent::Segment, SttEvent::Note, SttEvent::NoteCompact, SttEvent::Presence,
                 MeetingNotice, SttEvent::Speaker, SourceNotice, SttEvent::Idle, PausedNotice, SttEvent::Resumed,
                 SttEvent::Confirm, SttEvent::Confirmed, SttEvent::Recap, SttEvent::RecapCheck, ReadyNotice>
        value;
};

constexpr auto describe(json::Tag<SttEvent::Segment>) {
    using S = SttEvent::Segment;
    return json::record<S>("Segment", json::lenient("text", &S::text), json::lenient("seq", &S::seq),
                           json::lenient("speaker", &S::speaker), json::lenient("speakerName", &S::speaker_name),
                           json::lenient("speakerEmail", &S::speaker_email), json::lenient("replay", &S::replay));
}
constexpr auto describe(json::Tag<SttEvent::Note>) {
    return json::record<SttEvent::Note>("Note", json::required("update", &SttEvent::Note::update));
}
constexpr auto describe(json::Tag<SttEvent::NoteCompact>) {
    return json::record<SttEvent::NoteCompact>("NoteCompact");
}
constexpr auto describe(json::Tag<SttEvent::Presence>) {
    return json::record<SttEvent::Presence>("Presence", json::required("state", &SttEvent::Presence::state));
}
constexpr auto describe(json::Tag<MeetingNotice>) {
    return json::record<MeetingNotice>(
        "MeetingNotice", json::lenient("title", &MeetingNotice::title),
        json::lenient("reclassified", &MeetingNotice::reclassified),
        json::lenient("projectId", &MeetingNotice::project_id),
        json::lenient("meetingTypeId", &MeetingNotice::meeting_type_id),
        json::lenient("groupId", &MeetingNotice::group_id));
}
constexpr auto describe(json::Tag<SttEvent::Speaker>) {
    using S = SttEvent::Speaker;
    return json::record<S>("Speaker", json::lenient("personId", &S::person_id), json::lenient("label", &S::label),
                           json::lenient("name", &S::name));
}
constexpr auto describe(json::Tag<SourceNotice>) {
    return json::record<SourceNotice>("SourceNotice", json::lenient("email", &SourceNotice::email));
}
constexpr auto describe(json::Tag<SttEvent::Idle>) {
    return json::record<SttEvent::Idle>("Idle", json::lenient("asleep", &SttEvent::Idle::asleep));
}
constexpr auto describe(json::Tag<PausedNotice>) {
    return json::record<PausedNotice>("PausedNotice", json::lenient("reason", &PausedNotice::reason),
                                      json::lenient("detail", &PausedNotice::detail));
}
constexpr auto describe(json::Tag<SttEvent::Resumed>) { return json::record<SttEvent::Resumed>("Resumed"); }
constexpr auto describe(json::Tag<SttEvent::Confirm>) {
    using S = SttEvent::Confirm;
    return json::record<S>("Confirm", json::lenient("hours", &S::hours), json::lenient("deadlineS", &S::deadline_s));
}
constexpr auto describe(json::Tag<SttEvent::Confirmed>) { return json::record<SttEvent::Confirmed>("Confirmed"); }
constexpr auto describe(json::Tag<SttEvent::Recap>) {
    return json::record<SttEvent::Recap>("Recap", json::required("data", &SttEvent::Recap::data));
}
constexpr auto describe(json::Tag<SttEvent::RecapCheck>) {
    using S = SttEvent::RecapCheck;
    return json::record<S>("RecapCheck", json::required("text", &S::text), json::lenient("done", &S::done));
}
constexpr auto describe(json::Tag<CostNotice>) { return json::record<CostNotice>("CostNotice"); }
constexpr auto describe(json::Tag<ReadyNotice>) {
    return json::record<ReadyNotice>("ReadyNotice", json::lenient("sampleRate", &ReadyNotice::sample_rate));
}
constexpr auto describe(json::Tag<RoomMessage>) {
    return json::tagged<RoomMessage>("RoomMessage", "type", &RoomMessage::value,
                                     {"cost", "segment", "note", "note_compact", "presence", "meeting", "speaker",
                                      "source", "idle", "paused", "resumed", "confirm", "confirmed", "recap",
                                      "recap_check", "ready"});
}

// A message of the room's socket: nothing when the text is no JSON object with a "type" the
// room sends, or lacks a key the message needs. Logs nothing.
std::optional<RoomMessage> read_room_text(std::string_view text);

} // namespace zel::stt
