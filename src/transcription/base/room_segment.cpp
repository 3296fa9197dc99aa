/*
 * Stores a final room segment and announces it only when the store reports a new row, so a
 * repeated segment causes no second event. A false answer covers a known segment, a failed write
 * and an absent store alike.
 */
#include "transcription/base/room_segment.hpp"

#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "storage/store.hpp"
#include "transcription/base/events.hpp"

namespace zel::transcription {

bool store_room_segment(const lib::AppHandle& app, const std::string& meeting_id, std::int64_t room_seq,
                        const std::string& text, const std::optional<std::string>& speaker_label,
                        const std::optional<std::string>& speaker, bool adopt, std::int64_t at_ms) {
    auto store = app.try_state<storage::Store>();
    // An absent store is turned into an Open error, so it takes the same warning path as a failed
    // write.
    auto stored = store ? store->append_room_segment(meeting_id, room_seq, at_ms, text, speaker_label, speaker, adopt)
                        : storage::Result<std::pair<std::int64_t, bool>>(storage::StorageError::Open);
    if (!stored) {
        log::warn("transcription", "trecho da sala não foi gravado", {{"error", storage::text(stored.error())}});
        return false;
    }
    if (!stored->second) return false;
    lib::emit(app, transcription_segment,
              LiveSegment{stored->first, speaker_label, speaker, meeting_id, std::to_string(room_seq),
                          domain::SpeakerSource::Them, at_ms, text, true});
    return true;
}

} // namespace zel::transcription
