/*
 * Pairs plain structs with the JSON keys they travel under, so that callers handle typed values
 * and not raw objects. Nearly every struct has a `describe` overload next to it that binds each
 * key to a member; a room listed with its id has its own read and write functions instead. In an
 * upload, the meeting's body goes out first, the reply is read as a mark or a conflict, and
 * batches of segments then follow from that mark. Nothing here holds shared state.
 */
#pragma once
// The records in which the server describes rooms, their participants, transcripts and tips,
// and the bodies of the meeting upload. Read and write them with "domain/json/strict.hpp".
#include "domain/json/describe.hpp"
#include "domain/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::sync {

namespace json = zel::json;

// ---- Rooms --------------------------------------------------------------------------------------

// The state of one live room: every key optional, null the same as absent.
struct RoomState {
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> group_id;
    std::optional<bool> classification_hidden;
    std::optional<std::string> classified_at; // only its presence counts
    std::optional<std::string> enhanced_notes;
    std::optional<std::int64_t> enhanced_at_ms;

    // Compares every member, so a field added to the struct joins the comparison without a change
    // here.
    friend bool operator==(const RoomState&, const RoomState&) = default;
};

// The tag carries only the type: argument-dependent lookup finds this overload through the
// record's namespace, so it has to stay in the same namespace as the struct. A member added above
// also needs its key added here, or it stays out of the JSON.
constexpr auto describe(json::Tag<RoomState>) {
    return json::record<RoomState>("EstadoDaSala",
        json::optional("title", &RoomState::title),
        json::optional("projectId", &RoomState::project_id),
        json::optional("meetingTypeId", &RoomState::meeting_type_id),
        json::optional("groupId", &RoomState::group_id),
        json::optional("classificationHidden", &RoomState::classification_hidden),
        json::optional("classifiedAt", &RoomState::classified_at),
        json::optional("enhancedNotes", &RoomState::enhanced_notes),
        json::optional("enhancedAtMs", &RoomState::enhanced_at_ms));
}

// A room's state in a list of rooms: the same keys beside the room's id.
struct RoomStateWithId {
    std::string id;
    RoomState state;

    friend bool operator==(const RoomStateWithId&, const RoomStateWithId&) = default;
};

// Declared by hand because the shapes differ: `state` is nested in the struct, while its keys sit
// level with `id` in the JSON. For example, `{"id":"a","title":"b"}` corresponds to `id` "a" and
// `state.title` "b".
json::Result<RoomStateWithId> read_json(json::Tag<RoomStateWithId>, const json::Value& value);
json::Value write_json(const RoomStateWithId& value);

// One participant of a room.
struct RoomAttendee {
    std::string email;
    std::optional<std::string> name;
    bool present = false;

    friend bool operator==(const RoomAttendee&, const RoomAttendee&) = default;
};

constexpr auto describe(json::Tag<RoomAttendee>) {
    return json::record<RoomAttendee>("PresenteNaSala",
        json::required("email", &RoomAttendee::email),
        json::optional("name", &RoomAttendee::name),
        json::defaulted("present", &RoomAttendee::present));
}

// One transcript segment as the room holds it (`absMs`: ms since the epoch).
struct RoomSegment {
    // Plain text, unlike the enum in `UploadedSegment`, so the type itself does not limit which
    // sources a room may name.
    std::string source;
    std::string text;
    std::optional<std::string> speaker;
    std::optional<std::string> speaker_label;
    // An absolute time, whereas the `at_ms` of an uploaded segment counts from the meeting's
    // start. For a meeting started at 1,000,000, an `at_ms` of 5,000 is the same moment as an
    // `abs_ms` of 1,005,000.
    std::int64_t abs_ms = 0;

    friend bool operator==(const RoomSegment&, const RoomSegment&) = default;
};

constexpr auto describe(json::Tag<RoomSegment>) {
    return json::record<RoomSegment>("TrechoDaSala",
        json::required("source", &RoomSegment::source),
        json::required("text", &RoomSegment::text),
        json::optional("speaker", &RoomSegment::speaker),
        json::optional("speakerLabel", &RoomSegment::speaker_label),
        json::required("absMs", &RoomSegment::abs_ms));
}

// ---- Replies ------------------------------------------------------------------------------------

// The sweep's answer for one slice of rooms.
struct DeletedList {
    std::vector<std::string> deleted;
    // Kept optional so that a reply without the list can be told apart from one with an empty
    // list.
    std::optional<std::vector<RoomStateWithId>> rooms;
};

constexpr auto describe(json::Tag<DeletedList>) {
    return json::record<DeletedList>("Apagadas",
        json::required("deleted", &DeletedList::deleted),
        json::optional("rooms", &DeletedList::rooms));
}

// The list travels inside an object under its own key, as `{"participants": [...]}`, not as a bare
// array; the transcript and the tips below do the same.
struct Participants {
    std::vector<RoomAttendee> participants;
};

constexpr auto describe(json::Tag<Participants>) {
    return json::record<Participants>("Participantes", json::required("participants", &Participants::participants));
}

struct RoomTranscript {
    std::vector<RoomSegment> segments;
};

constexpr auto describe(json::Tag<RoomTranscript>) {
    return json::record<RoomTranscript>("TranscricaoDaSala",
                                           json::required("segments", &RoomTranscript::segments));
}

struct ServerTips {
    std::vector<domain::Tip> tips;
};

constexpr auto describe(json::Tag<ServerTips>) {
    return json::record<ServerTips>("DicasDoServidor", json::required("tips", &ServerTips::tips));
}

// The server's mark of the segments it holds (absent: 0).
struct Mark {
    // The upload sends segments whose id is above this value, so an absent key in the first reply
    // means starting from 0. After a batch the mark must have grown: with the cursor at 2,000, a
    // reply without the key reads as 0 and ends the upload as failed.
    std::optional<std::int64_t> last_seq;
};

constexpr auto describe(json::Tag<Mark>) {
    return json::record<Mark>("Marca", json::optional("lastSeq", &Mark::last_seq));
}

// A refused upload: a copy under another id, or another reason.
struct Conflict {
    std::string error;
    // The upload reports an existing copy only when this id is present and `error` is
    // "copia_duplicada"; any other 409 becomes a plain failure. The id is what the local meeting
    // then adopts or is merged into.
    std::optional<std::string> existing_id;
};

constexpr auto describe(json::Tag<Conflict>) {
    return json::record<Conflict>("Conflito",
        json::required("error", &Conflict::error),
        json::optional("existingId", &Conflict::existing_id));
}

// A refused room change.
struct Error {
    std::string error;
};

constexpr auto describe(json::Tag<Error>) { return json::record<Error>("Erro", json::required("error", &Error::error)); }

// The reply to an enhanced-notes write.
struct EnhancedReply {
    // With all three keys optional, one type can read both a reply that carries only an error and
    // one that carries the notes and their time.
    std::optional<std::string> error;
    std::optional<std::string> enhanced_notes;
    std::optional<std::int64_t> enhanced_at_ms;
};

constexpr auto describe(json::Tag<EnhancedReply>) {
    return json::record<EnhancedReply>("RespostaDaMelhorada",
        json::optional("error", &EnhancedReply::error),
        json::optional("enhancedNotes", &EnhancedReply::enhanced_notes),
        json::optional("enhancedAtMs", &EnhancedReply::enhanced_at_ms));
}

struct Cost {
    double usd = 0;
};

constexpr auto describe(json::Tag<Cost>) { return json::record<Cost>("Custo", json::required("usd", &Cost::usd)); }

// ---- The upload -----------------------------------------------------------------------------

// The meeting as it is uploaded: every key always written, absent values as null.
struct UploadBody {
    std::string id;
    std::string title;
    std::int64_t started_at_ms = 0;
    std::string notes;
    std::string shared_notes;
    std::string enhanced_notes;
    std::optional<std::int64_t> enhanced_at_ms;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    // Null both when the store knows no room for the meeting and when that lookup fails, so null
    // alone does not prove there was no room.
    std::optional<std::string> live_meeting_id;
    std::vector<domain::Attendee> attendees;
    // Only the people whom attendance marks as present, unlike `attendees`, which is copied from
    // the meeting as it is.
    std::vector<domain::Person> present_people;
    // The count and the highest id are read together, before the rest of the body, and can differ:
    // segments with ids 4, 7 and 9 give a count of 3 and a `last_seq` of 9. If that read fails
    // both are 0, and no batch follows unless the server's mark is negative.
    std::int64_t segment_count = 0;
    std::int64_t last_seq = 0;
    std::vector<domain::Tip> tips;
    std::vector<domain::ChatMessage> messages;
};

constexpr auto describe(json::Tag<UploadBody>) {
    return json::record<UploadBody>("CorpoDoEnvio",
        json::required("id", &UploadBody::id),
        json::required("title", &UploadBody::title),
        json::required("startedAtMs", &UploadBody::started_at_ms),
        json::required("notes", &UploadBody::notes),
        json::required("sharedNotes", &UploadBody::shared_notes),
        json::required("enhancedNotes", &UploadBody::enhanced_notes),
        json::optional("enhancedAtMs", &UploadBody::enhanced_at_ms),
        json::optional("projectId", &UploadBody::project_id),
        json::optional("meetingTypeId", &UploadBody::meeting_type_id),
        json::optional("liveMeetingId", &UploadBody::live_meeting_id),
        json::required("attendees", &UploadBody::attendees),
        json::required("presentPeople", &UploadBody::present_people),
        json::required("segmentCount", &UploadBody::segment_count),
        json::required("lastSeq", &UploadBody::last_seq),
        json::required("tips", &UploadBody::tips),
        json::required("messages", &UploadBody::messages));
}

// One segment of a batch.
struct UploadedSegment {
    // The segment's id in the local store, the same scale as `last_seq` and the server's mark.
    // Keep the members in this order: the upload fills them by position, and swapping `speaker`
    // with `speaker_label` would still compile while sending each under the other's key.
    std::int64_t seq = 0;
    domain::SpeakerSource source = domain::SpeakerSource::Them;
    std::int64_t at_ms = 0;
    std::string text;
    std::optional<std::string> speaker;
    std::optional<std::string> speaker_label;
};

constexpr auto describe(json::Tag<UploadedSegment>) {
    return json::record<UploadedSegment>("TrechoEnviado",
        json::required("seq", &UploadedSegment::seq),
        json::required("source", &UploadedSegment::source),
        json::required("atMs", &UploadedSegment::at_ms),
        json::required("text", &UploadedSegment::text),
        json::optional("speaker", &UploadedSegment::speaker),
        json::optional("speakerLabel", &UploadedSegment::speaker_label));
}

// Holds at most `SEGMENTS_PER_BATCH` items and is not sent empty. With ids 1 to 4,500, a first
// mark of 0 and each batch acknowledged in full, the batches carry 2,000, 2,000 and 500 segments.
struct SegmentBatch {
    std::string meeting_id;
    std::vector<UploadedSegment> items;
};

constexpr auto describe(json::Tag<SegmentBatch>) {
    return json::record<SegmentBatch>("LoteDeTrechos",
        json::required("meetingId", &SegmentBatch::meeting_id),
        json::required("items", &SegmentBatch::items));
}

} // namespace zel::sync
