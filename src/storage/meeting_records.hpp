#pragma once
// The store's own records around meetings: the paged meeting list (filter, cursor, page),
// counters, transcript batches and voices, recaps, meeting search hits, the history of
// classifications and the open transcription sessions. Their JSON forms are declared here;
// read and write them with "domain/json/strict.hpp".
#include "domain/json/describe.hpp"
#include "domain/records.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zel::storage {

namespace json = zel::json;

// ---- The paged meeting list ------------------------------------------------------------------

// The last meeting of the previous page: the next page starts after it, in the list's order
// (start time descending, then id descending).
struct MeetingCursor {
    std::int64_t started_at_ms = 0;
    std::string id;

    friend bool operator==(const MeetingCursor&, const MeetingCursor&) = default;
};

constexpr auto describe(json::Tag<MeetingCursor>) {
    return json::record<MeetingCursor>("MeetingCursor",
        json::required("startedAtMs", &MeetingCursor::started_at_ms),
        json::required("id", &MeetingCursor::id));
}

// The filter of the meeting list; every key may be missing, and a missing key sets no condition.
struct MeetingFilter {
    std::optional<std::string> query;                    // every word must occur in the title
    std::optional<std::string> project_id;               // trimmed; blank sets no condition
    std::optional<std::vector<std::string>> project_ids; // an empty list matches nothing
    std::optional<std::string> meeting_type_id;          // trimmed; blank sets no condition
    std::optional<std::string> group_id;                 // trimmed; blank sets no condition
    std::optional<bool> ungrouped;                       // no group, or a group no longer mirrored
    std::optional<std::int64_t> since_ms;                // started at or after
    std::optional<bool> orphan;                          // belongs nowhere

    friend bool operator==(const MeetingFilter&, const MeetingFilter&) = default;
};

constexpr auto describe(json::Tag<MeetingFilter>) {
    return json::record<MeetingFilter>("MeetingFilter",
        json::optional("query", &MeetingFilter::query),
        json::optional("projectId", &MeetingFilter::project_id),
        json::optional("projectIds", &MeetingFilter::project_ids),
        json::optional("meetingTypeId", &MeetingFilter::meeting_type_id),
        json::optional("groupId", &MeetingFilter::group_id),
        json::optional("ungrouped", &MeetingFilter::ungrouped),
        json::optional("sinceMs", &MeetingFilter::since_ms),
        json::optional("orphan", &MeetingFilter::orphan));
}

// One page of the meeting list, newest first; `next_cursor` is empty after the last page.
struct MeetingPage {
    std::vector<domain::Meeting> items;
    std::optional<MeetingCursor> next_cursor;

    friend bool operator==(const MeetingPage&, const MeetingPage&) = default;
};

constexpr auto describe(json::Tag<MeetingPage>) {
    return json::record<MeetingPage>("MeetingPage",
        json::required("items", &MeetingPage::items),
        json::optional("nextCursor", &MeetingPage::next_cursor));
}

// The counters of the meeting tree.
struct MeetingCounts {
    std::map<std::string, std::int64_t> by_project; // meetings of each mirrored project
    std::map<std::string, std::int64_t> by_group;   // meetings of each mirrored group
    std::int64_t orphan = 0;

    friend bool operator==(const MeetingCounts&, const MeetingCounts&) = default;
};

constexpr auto describe(json::Tag<MeetingCounts>) {
    return json::record<MeetingCounts>("MeetingCounts",
        json::required("byProject", &MeetingCounts::by_project),
        json::required("byGroup", &MeetingCounts::by_group),
        json::required("orphan", &MeetingCounts::orphan));
}

// ---- Workspace ----------------------------------------------------------------------------------

// The statistics card of a set of projects.
struct ProjectStats {
    std::int64_t meetings = 0;
    std::optional<std::int64_t> first_ms;
    std::optional<std::int64_t> last_ms;
    std::int64_t recorded_ms = 0; // sum over the meetings of their last segment's time
    std::int64_t segments = 0;

    friend bool operator==(const ProjectStats&, const ProjectStats&) = default;
};

constexpr auto describe(json::Tag<ProjectStats>) {
    return json::record<ProjectStats>("ProjectStats",
        json::required("meetings", &ProjectStats::meetings),
        json::optional("firstMs", &ProjectStats::first_ms),
        json::optional("lastMs", &ProjectStats::last_ms),
        json::required("recordedMs", &ProjectStats::recorded_ms),
        json::required("segments", &ProjectStats::segments));
}

// How the user classified another meeting; the classification suggestion learns from these.
struct HistoryEntry {
    std::string title;
    std::optional<std::string> project_id; // absent also when blank
    std::optional<std::string> group_id;
    std::optional<std::string> meeting_type_id;
    std::int64_t started_at_ms = 0;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

constexpr auto describe(json::Tag<HistoryEntry>) {
    return json::record<HistoryEntry>("HistoryEntry",
        json::required("title", &HistoryEntry::title),
        json::optional("projectId", &HistoryEntry::project_id),
        json::optional("groupId", &HistoryEntry::group_id),
        json::optional("meetingTypeId", &HistoryEntry::meeting_type_id),
        json::required("startedAtMs", &HistoryEntry::started_at_ms));
}

// A mirrored group with the project it belongs to (none for a general group).
struct GroupEntry {
    domain::MeetingGroup group;
    std::optional<std::string> project_id;

    friend bool operator==(const GroupEntry&, const GroupEntry&) = default;
};

// A title and classification written together: an absent member keeps the stored value; a
// present empty id clears it.
struct MeetingFields {
    std::optional<std::string> title;
    std::optional<std::optional<std::string>> project_id;
    std::optional<std::optional<std::string>> meeting_type_id;
    std::optional<std::optional<std::string>> group_id;
    // When the meeting's classification is hidden, a given project, type or group is cleared
    // instead of set.
    bool hidden_clears = false;

    bool empty() const { return !title && !project_id && !meeting_type_id && !group_id; }
    friend bool operator==(const MeetingFields&, const MeetingFields&) = default;
};

// ---- Transcript and voices ----------------------------------------------------------------------

// One element of a batch of segments.
struct NewSegment {
    std::string text;
    std::optional<std::string> speaker;
    std::optional<std::string> speaker_label;
    std::int64_t at_ms = 0;
    domain::SpeakerSource source = domain::SpeakerSource::Them;

    friend bool operator==(const NewSegment&, const NewSegment&) = default;
};

// The name an imported file gave to a voice.
struct VoiceHint {
    std::string label;
    std::string hint;

    friend bool operator==(const VoiceHint&, const VoiceHint&) = default;
};

constexpr auto describe(json::Tag<VoiceHint>) {
    return json::record<VoiceHint>("VoiceHint",
        json::required("label", &VoiceHint::label),
        json::required("hint", &VoiceHint::hint));
}

// The person a voice label of one meeting was matched to; the name is kept so the transcript
// keeps it after the person leaves the mirror.
struct SpeakerMatch {
    std::string label;
    std::optional<std::string> person_id;
    std::string name;

    friend bool operator==(const SpeakerMatch&, const SpeakerMatch&) = default;
};

constexpr auto describe(json::Tag<SpeakerMatch>) {
    return json::record<SpeakerMatch>("SpeakerMatch",
        json::required("label", &SpeakerMatch::label),
        json::optional("personId", &SpeakerMatch::person_id),
        json::required("name", &SpeakerMatch::name));
}

// A transcription session left open by an earlier run.
struct OpenSttSession {
    std::string id;
    std::string meeting_id;
    std::int64_t opened_at_ms = 0;

    friend bool operator==(const OpenSttSession&, const OpenSttSession&) = default;
};

// ---- Recaps -------------------------------------------------------------------------------------

// One point of a recap, with whether it was dealt with.
struct RecapItem {
    std::string text;
    std::string owner;
    bool done = false;

    friend bool operator==(const RecapItem&, const RecapItem&) = default;
};

constexpr auto describe(json::Tag<RecapItem>) {
    return json::record<RecapItem>("RecapItem",
        json::required("text", &RecapItem::text),
        json::defaulted("owner", &RecapItem::owner),
        json::defaulted("done", &RecapItem::done));
}

// The classification of the meeting a recap was made for; a stored recap is used only while
// the meeting still has this classification.
struct RecapBasis {
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> group_id;

    static RecapBasis of(const domain::Meeting& meeting) {
        return {meeting.project_id, meeting.meeting_type_id, meeting.group_id};
    }

    friend bool operator==(const RecapBasis&, const RecapBasis&) = default;
};

constexpr auto describe(json::Tag<RecapBasis>) {
    return json::record<RecapBasis>("RecapBasis",
        json::optional("projectId", &RecapBasis::project_id),
        json::optional("meetingTypeId", &RecapBasis::meeting_type_id),
        json::optional("groupId", &RecapBasis::group_id));
}

// What remained open from the previous meeting of the same kind (`source_id`).
struct Recap {
    std::string meeting_id;
    std::string source_id;
    std::string summary;
    std::vector<RecapItem> items;
    std::int64_t created_at_ms = 0;
    std::optional<RecapBasis> basis;

    friend bool operator==(const Recap&, const Recap&) = default;
};

constexpr auto describe(json::Tag<Recap>) {
    return json::record<Recap>("Recap",
        json::required("meetingId", &Recap::meeting_id),
        json::required("sourceId", &Recap::source_id),
        json::required("summary", &Recap::summary),
        json::required("items", &Recap::items),
        json::required("createdAtMs", &Recap::created_at_ms),
        json::optional("basis", &Recap::basis));
}

// ---- Meeting search -----------------------------------------------------------------------------

// Where the words of a meeting search were found.
enum class HitField { Title, Notes, Shared, Transcript };

constexpr auto describe(json::Tag<HitField>) {
    return json::enumeration<HitField>("HitField", {{HitField::Title, "title"},
                                                    {HitField::Notes, "notes"},
                                                    {HitField::Shared, "shared"},
                                                    {HitField::Transcript, "transcript"}});
}

// A meeting found by the meeting search; `snippet` is empty for a title hit.
struct MeetingHit {
    std::string id;
    std::string title;
    std::string snippet;
    std::optional<std::string> project_id;
    std::int64_t started_at_ms = 0;
    HitField field = HitField::Title;

    friend bool operator==(const MeetingHit&, const MeetingHit&) = default;
};

constexpr auto describe(json::Tag<MeetingHit>) {
    return json::record<MeetingHit>("MeetingHit",
        json::required("id", &MeetingHit::id),
        json::required("title", &MeetingHit::title),
        json::required("startedAtMs", &MeetingHit::started_at_ms),
        json::optional("projectId", &MeetingHit::project_id),
        json::required("field", &MeetingHit::field),
        json::required("snippet", &MeetingHit::snippet));
}

} // namespace zel::storage
