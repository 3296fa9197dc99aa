#pragma once
// A meeting's transcript: segments appended live, in batches or from the live room, read
// whole or in pages, cleared; and its voices (labels, matches to people, imported names).
#include "storage/database.hpp"
#include "storage/meeting_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::storage {

class Transcripts : public virtual Database {
public:
    Result<std::int64_t> append_segment(const std::string& meeting_id, domain::SpeakerSource source,
                                        std::int64_t at_ms, const std::string& text,
                                        const std::optional<std::string>& speaker_label);
    Result<std::uint64_t> append_segments(const std::string& meeting_id, const std::vector<NewSegment>& segments);
    Result<std::vector<domain::TranscriptSegment>> list_segments(const std::string& meeting_id);
    Result<std::vector<domain::TranscriptSegment>> segments_after(const std::string& meeting_id,
                                                                  std::int64_t after_id, std::int64_t limit);
    Result<std::pair<std::int64_t, std::int64_t>> segment_bounds(const std::string& meeting_id); // (count, max id)
    Result<std::int64_t> last_segment_at(const std::string& meeting_id);
    Result<std::vector<std::string>> speaker_labels(const std::string& meeting_id);
    Result<std::vector<VoiceHint>> voice_hints(const std::string& meeting_id);
    Result<void> match_speaker(const std::string& meeting_id, const std::string& person_id, const std::string& name,
                               const std::optional<std::string>& label);
    Result<std::int64_t> names_to_voices(const std::string& meeting_id);
    Result<std::vector<SpeakerMatch>> speaker_matches(const std::string& meeting_id);
    // (segment id, whether it was new)
    Result<std::pair<std::int64_t, bool>> append_room_segment(const std::string& meeting_id, std::int64_t room_seq,
                                                             std::int64_t at_ms, const std::string& text,
                                                             const std::optional<std::string>& speaker_label,
                                                             const std::optional<std::string>& speaker, bool adopt);
    Result<std::uint64_t> clear_transcript(const std::string& meeting_id);

protected:
    Transcripts() = default;
};

// The statement of `segments_after` (a batch of the upload: ?1 meeting, ?2 after this id,
// ?3 at most this many), for checks of its query plan.
std::string segments_after_sql();

} // namespace zel::storage
