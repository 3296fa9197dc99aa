/*
 * Turns messages from a meeting's room into store writes, speaker matches and window events, all
 * tied to the one meeting given at construction. Notes, presence, compaction and resumption are
 * only emitted, while segments, speakers and meeting notices go through the store, speaker or sync
 * code. Nothing is remembered between messages, so a reader that needs running state, such as
 * segment offsets, keeps it itself and passes in the result.
 */
#include "shared_note/room_events.hpp"

#include "speakers/speakers.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "meetings/base/events.hpp"
#include "shared_note/events.hpp"
#include "storage/store.hpp"
#include "sync/room.hpp"
#include "transcription/base/room_segment.hpp"

namespace zel::shared_note {

// `area` is kept as a view, not copied: its text must outlive this object, as a string literal
// does.
RoomEvents::RoomEvents(lib::AppHandle app, std::string meeting_id, std::string_view area)
    : app_(std::move(app)), meeting_id_(std::move(meeting_id)), area_(area) {}

bool RoomEvents::segment(const stt::SttEvent::Segment& s, std::int64_t at_ms) const {
    // Matching needs both the voice label and the account's e-mail; a segment lacking either is
    // still stored below.
    if (s.speaker && s.speaker_email)
        speakers::match_by_account(app_, meeting_id_, *s.speaker, *s.speaker_email, s.speaker_name);
    return transcription::store_room_segment(app_, meeting_id_, s.seq, s.text, s.speaker, s.speaker_name, s.replay,
                                             at_ms);
}

void RoomEvents::note(const stt::SttEvent::Note& n) const {
    lib::emit(app_, live_note, RoomUpdate{meeting_id_, n.update});
}

void RoomEvents::presence(const stt::SttEvent::Presence& p) const {
    lib::emit(app_, live_presence, RoomUpdate{meeting_id_, p.state});
}

void RoomEvents::note_compact(const stt::SttEvent::NoteCompact&) const { lib::emit(app_, live_note_compact, meeting_id_); }

void RoomEvents::resumed(const stt::SttEvent::Resumed&) const { lib::emit(app_, transcription_resumed, meeting_id_); }

void RoomEvents::speaker(const stt::SttEvent::Speaker& s) const {
    auto store = app_.try_state<storage::Store>();
    // A missing store is turned into an Open error, so it takes the same logging path as a failed
    // write.
    auto done = store ? store->match_speaker(meeting_id_, s.person_id, s.name, s.label)
                      : storage::Result<void>(storage::StorageError::Open);
    if (!done) log::warn(area_, "não deu para gravar de quem é a voz", {{"error", storage::text(done.error())}});
    lib::emit(app_, meetings::meeting_voices, meeting_id_);
}

void RoomEvents::meeting(const stt::SttEvent::Meeting& m) const {
    // The title is the one value taken from the message here; the other three arguments are passed
    // as nothing.
    sync::mirror_room(app_, meeting_id_, m.title, sync::Pending::nothing(), sync::Pending::nothing(),
                           sync::Pending::nothing());
    if (m.reclassified) sync::reread_room(app_, meeting_id_);
}

} // namespace zel::shared_note
