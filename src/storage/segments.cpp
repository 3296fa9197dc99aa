// A meeting's transcript: segments appended live, in batches or from the live room,
// read whole or in pages, and the voices (labels, matches to people, imported names).
#include "storage/segments.hpp"

#include "lib/text_caps.hpp"
#include "storage/schema.hpp"

namespace zel::storage {

using domain::TranscriptSegment;

namespace {

// The segment columns joined to the voice match of their label.
constexpr std::string_view SEGMENT_SELECT =
    "SELECT s.id, s.meeting_id, s.source, s.at_ms, s.text, s.speaker, s.speaker_label, sp.name"
    " FROM transcript_segments s"
    " LEFT JOIN meeting_speakers sp ON sp.meeting_id = s.meeting_id AND sp.label = s.speaker_label ";

// A matched name replaces a label that was stored as the speaker; an explicit name that
// differs from the label wins over any match.
TranscriptSegment segment_from_row(const Statement& st) {
    // The strict readers set which columns may be NULL: a NULL in id, meeting, source, time or
    // text throws, while speaker, label and matched name may be absent.
    TranscriptSegment s;
    s.id = st.int64(0);
    s.meeting_id = st.text(1);
    s.source = domain::source_from_column(st.text_view(2));
    s.at_ms = st.int64(3);
    s.text = st.text(4);
    auto speaker = st.opt_text(5);
    s.speaker_label = st.opt_text(6);
    auto matched = st.opt_text(7);
    // With label "S1" matched to "Ana", a stored speaker "S1" reads as "Ana", and a stored "Bia"
    // stays "Bia". Without a match "S1" stays. The first test keeps two absent values from
    // counting as equal; they go to the other branch.
    if (speaker && speaker == s.speaker_label) {
        s.speaker = matched ? matched : speaker;
    } else {
        s.speaker = speaker ? speaker : matched;
    }
    return s;
}

// Collects every remaining row in memory, so the caller's query must set the order and any limit.
std::vector<TranscriptSegment> read_segments(Statement& st) {
    std::vector<TranscriptSegment> out;
    while (st.step()) out.push_back(segment_from_row(st));
    return out;
}

} // namespace

Result<std::int64_t> Transcripts::append_segment(const std::string& meeting_id, domain::SpeakerSource source,
                                           std::int64_t at_ms, const std::string& text,
                                           const std::optional<std::string>& speaker_label) {
    // The insert names neither speaker nor room_seq, so both take their column defaults. A name
    // given later through `match_speaker` reaches the segment by its label when it is read.
    return with_conn([&](Conn& c) {
        c.run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text, speaker_label)"
              " VALUES (?1, ?2, ?3, ?4, ?5)",
              meeting_id, domain::to_text(source), at_ms, lib::capped(text, lib::max_segment_chars, "text"),
              speaker_label);
        // Read right after the insert on the same connection, because a later insert would replace
        // this value.
        return c.last_insert_rowid();
    });
}

Result<std::uint64_t> Transcripts::append_segments(const std::string& meeting_id, const std::vector<NewSegment>& segments) {
    // An empty batch succeeds with 0 and opens no transaction.
    if (segments.empty()) return std::uint64_t{0};
    // The batch is all or nothing: if the third of five rows fails, the first two are undone as
    // well.
    return transaction([&](Conn& c) {
        auto st = c.prepare("INSERT INTO transcript_segments (meeting_id, source, at_ms, text, speaker, speaker_label)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        for (const auto& s : segments) {
            // SQLite refuses new bindings on a statement that has run until it is reset; on the
            // first pass the reset changes nothing. All six parameters are bound each time, so an
            // absent speaker or label becomes NULL instead of keeping the previous row's value.
            st.reset().bind_all(meeting_id, domain::to_text(s.source), s.at_ms,
                                lib::capped(s.text, lib::max_segment_chars, "text"),
                                lib::capped(s.speaker, lib::max_title_chars, "speaker"), s.speaker_label);
            st.run();
        }
        // Reached only when each insert succeeded, so the input size is the number of rows
        // written.
        return static_cast<std::uint64_t>(segments.size());
    });
}

Result<std::vector<TranscriptSegment>> Transcripts::list_segments(const std::string& meeting_id) {
    return read([&](Conn& c) {
        // Segments can be stored out of time order, so time decides first and the id settles equal
        // times.
        auto st = c.query(std::string(SEGMENT_SELECT) + "WHERE s.meeting_id = ?1 ORDER BY s.at_ms, s.id", meeting_id);
        return read_segments(st);
    });
}

// The meeting's segments in id order come straight from the index on (meeting_id, id): each
// batch costs its own rows, however many the meeting has.
std::string segments_after_sql() {
    return std::string(SEGMENT_SELECT) + "WHERE s.meeting_id = ?1 AND s.id > ?2 ORDER BY s.id LIMIT ?3";
}

Result<std::vector<TranscriptSegment>> Transcripts::segments_after(const std::string& meeting_id, std::int64_t after_id,
                                                             std::int64_t limit) {
    // Pages follow the id, not the time as in `list_segments`. To go on, pass the last id
    // received: with ids 3, 5 and 8 and a limit of 2, after 0 gives 3 and 5, and after 5 gives 8.
    // A negative limit means no limit in SQLite.
    return read([&](Conn& c) {
        auto st = c.query(segments_after_sql(), meeting_id, after_id, limit);
        return read_segments(st);
    });
}

Result<std::pair<std::int64_t, std::int64_t>> Transcripts::segment_bounds(const std::string& meeting_id) {
    return read([&](Conn& c) {
        auto st = c.query("SELECT COUNT(*), COALESCE(MAX(id), 0) FROM transcript_segments WHERE meeting_id = ?1",
                          meeting_id);
        // An aggregate without GROUP BY returns one row even for a meeting without segments, so
        // the result needs no test. There MAX is NULL, which the strict `int64` would reject;
        // COALESCE makes the pair (0, 0).
        st.step();
        return std::pair{st.int64(0), st.int64(1)};
    });
}

Result<std::int64_t> Transcripts::last_segment_at(const std::string& meeting_id) {
    // A meeting without segments gives 0, the same answer as one whose latest segment is at 0.
    return read([&](Conn& c) {
        return c.query_int("SELECT COALESCE(MAX(at_ms), 0) FROM transcript_segments WHERE meeting_id = ?1", meeting_id)
            .value_or(0);
    });
}

Result<std::vector<std::string>> Transcripts::speaker_labels(const std::string& meeting_id) {
    return read([&](Conn& c) {
        // Each label at its first segment (earliest time, then lowest id), in that order.
        auto st = c.query("SELECT speaker_label FROM ("
                          " SELECT speaker_label, at_ms, id, ROW_NUMBER() OVER ("
                          "  PARTITION BY speaker_label ORDER BY at_ms, id) AS nth"
                          " FROM transcript_segments WHERE meeting_id = ?1 AND speaker_label IS NOT NULL)"
                          " WHERE nth = 1 ORDER BY at_ms, id",
                          meeting_id);
        // Segments labelled B at 100, A at 200 and B at 300 give B, A. The query drops NULL
        // labels, which `text` would refuse.
        std::vector<std::string> labels;
        while (st.step()) labels.push_back(st.text(0));
        return labels;
    });
}

Result<std::vector<VoiceHint>> Transcripts::voice_hints(const std::string& meeting_id) {
    return read([&](Conn& c) {
        // Both columns are read strictly, so a NULL hint would fail the whole read.
        auto st = c.query("SELECT label, hint FROM meeting_voice_hints WHERE meeting_id = ?1 ORDER BY label",
                          meeting_id);
        std::vector<VoiceHint> hints;
        while (st.step()) hints.push_back({st.text(0), st.text(1)});
        return hints;
    });
}

Result<void> Transcripts::match_speaker(const std::string& meeting_id, const std::string& person_id,
                                  const std::string& name, const std::optional<std::string>& label) {
    // No segment row changes here: readers pick up the name through the join on the label. Moving
    // a person from "S1" to "S2" deletes the "S1" row and then inserts "S2", in one transaction so
    // that a failed insert keeps the old match. Without a label only the delete runs, which
    // unmatches the person.
    return transaction([&](Conn& c) {
        // A person holds at most one label per meeting.
        c.run("DELETE FROM meeting_speakers WHERE meeting_id = ?1 AND person_id = ?2", meeting_id, person_id);
        if (label) {
            c.run("INSERT OR REPLACE INTO meeting_speakers (meeting_id, label, person_id, name)"
                  " VALUES (?1, ?2, ?3, ?4)",
                  meeting_id, *label, person_id, lib::capped(name, lib::max_title_chars, "name"));
        }
    });
}

Result<std::int64_t> Transcripts::names_to_voices(const std::string& meeting_id) {
    // The transaction makes the conversion all or nothing; the number returned is the one the
    // routine reports.
    return transaction([&](Conn& c) { return migrate_speaker_labels(c, meeting_id); });
}

Result<std::vector<SpeakerMatch>> Transcripts::speaker_matches(const std::string& meeting_id) {
    return read([&](Conn& c) {
        auto st = c.query("SELECT label, person_id, name FROM meeting_speakers WHERE meeting_id = ?1 ORDER BY label",
                          meeting_id);
        // The person id may be NULL here, for a voice that has a name but no person, so it is read
        // as optional; label and name must be present.
        std::vector<SpeakerMatch> matches;
        while (st.step()) matches.push_back({st.text(0), st.opt_text(1), st.text(2)});
        return matches;
    });
}

Result<std::pair<std::int64_t, bool>> Transcripts::append_room_segment(const std::string& meeting_id, std::int64_t room_seq,
                                                                std::int64_t at_ms, const std::string& text,
                                                                const std::optional<std::string>& speaker_label,
                                                                const std::optional<std::string>& speaker,
                                                                bool adopt) {
    // Capped once, before the lookups, so that the text compared is the text stored. If capping
    // changed a long text and the raw one were compared, its repeats would not be found and would
    // be inserted again.
    const auto kept = lib::capped(text, lib::max_segment_chars, "text");
    // Three outcomes are tried in order: already stored, adopted from a local copy, inserted. For
    // sequence 7, "hello" is inserted as new; the same pair again returns the same id with false;
    // sequence 7 with "hello there" does not match and goes on to the next steps.
    return transaction([&](Conn& c) -> std::pair<std::int64_t, bool> {
        // The same room segment can arrive more than once: it is the same only when both
        // its sequence and its text are equal.
        if (auto id = c.query_int("SELECT id FROM transcript_segments WHERE meeting_id = ?1 AND room_seq = ?2"
                                  " AND text = ?3",
                                  meeting_id, room_seq, kept)) {
            // A repeat writes nothing: the stored time, label and speaker stay, even if this call
            // brings others.
            return {*id, false};
        }
        if (adopt) {
            // The earliest local copy of the same words becomes the room's segment.
            if (auto id = c.query_int("SELECT id FROM transcript_segments WHERE meeting_id = ?1 AND room_seq IS NULL"
                                      " AND text = ?2 ORDER BY at_ms, id LIMIT 1",
                                      meeting_id, kept)) {
                // Only the sequence is written; the local row keeps its own time, source, label
                // and speaker. It then no longer has a NULL room_seq, so it can't be adopted
                // twice: with "yes" stored locally at 100 and 200, the first new sequence takes
                // the row at 100, the next takes 200, and a third is inserted.
                c.run("UPDATE transcript_segments SET room_seq = ?2 WHERE id = ?1", *id, room_seq);
                return {*id, false};
            }
        }
        // Inserted room segments are stored with the source Them, whoever the speaker is.
        c.run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text, speaker_label, room_seq, speaker)"
              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
              meeting_id, domain::to_text(domain::SpeakerSource::Them), at_ms, kept, speaker_label, room_seq,
              lib::capped(speaker, lib::max_title_chars, "speaker"));
        return {c.last_insert_rowid(), true};
    });
}

Result<std::uint64_t> Transcripts::clear_transcript(const std::string& meeting_id) {
    // Everything tied to the transcript goes in one transaction, so a failure can't leave matches,
    // hints or notes for segments that are gone.
    return transaction([&](Conn& c) {
        // Kept at once because the count returned is of segments only, not of the rows the later
        // statements touch.
        auto deleted = c.run("DELETE FROM transcript_segments WHERE meeting_id = ?1", meeting_id);
        // The meeting's own row stays; only its enhanced notes and their time are emptied.
        c.run("UPDATE meetings SET enhanced_notes = '', enhanced_at_ms = NULL WHERE id = ?1", meeting_id);
        c.run("DELETE FROM meeting_speakers WHERE meeting_id = ?1", meeting_id);
        c.run("DELETE FROM meeting_voice_hints WHERE meeting_id = ?1", meeting_id);
        c.run("DELETE FROM meeting_tips WHERE meeting_id = ?1", meeting_id);
        c.run("DELETE FROM meeting_messages WHERE meeting_id = ?1", meeting_id);
        return static_cast<std::uint64_t>(deleted);
    });
}

} // namespace zel::storage
