#pragma once
// The store's meeting rows: create, read, patch, page through, count and delete
// meetings; the lookups that find a meeting by its key, calendar event, room or kind; the
// single fields and flags of a meeting; and the adoption of the server's id.
#include "storage/database.hpp"
#include "storage/meeting_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::storage {

class Meetings : public virtual Database {
public:
    // -- meeting rows --
    Result<void> insert_meeting(const domain::Meeting& meeting);
    Result<std::optional<domain::Meeting>> get_meeting(const std::string& id);
    // Absent values keep the stored ones; no meeting with the id → NotFound.
    Result<void> update_meeting(const std::string& id, const std::optional<std::string>& title,
                                const std::optional<std::string>& notes,
                                const std::optional<std::string>& shared_notes);
    Result<std::optional<std::string>> meeting_key(const std::string& id);
    Result<std::optional<domain::Meeting>> meeting_by_key(const std::string& key);
    Result<MeetingPage> list_meetings(const std::optional<MeetingCursor>& cursor, const MeetingFilter& filter,
                                      std::uint32_t limit);
    Result<MeetingCounts> meeting_counts();
    Result<std::uint64_t> delete_meetings(const std::vector<std::string>& ids);

    // -- meeting lookups --
    Result<std::optional<domain::Meeting>> meeting_by_event(const std::string& calendar_event_id);
    Result<std::optional<domain::Meeting>> previous_meeting(const std::string& meeting_id);
    Result<std::vector<HistoryEntry>> classified_history(const std::string& meeting_id, std::int64_t limit);
    Result<std::vector<domain::MeetingType>> meeting_type_path(const std::string& meeting_id);

    // -- single fields and flags --
    Result<void> set_meeting_key(const std::string& meeting_id, const std::string& key);
    Result<void> set_meeting_type(const std::string& meeting_id, const std::optional<std::string>& type_id);
    Result<void> set_meeting_project(const std::string& meeting_id, const std::optional<std::string>& project_id);
    Result<void> set_meeting_group(const std::string& meeting_id, const std::optional<std::string>& group_id);
    Result<std::uint64_t> clear_meeting_group(const std::string& group_id);
    // Writes the given fields in one transaction (all or none); no meeting with the id → NotFound.
    Result<void> update_meeting_fields(const std::string& meeting_id, const MeetingFields& fields);
    Result<void> set_enhanced_notes(const std::string& meeting_id, const std::string& text, std::int64_t at_ms);
    Result<std::optional<Blob>> shared_note_state(const std::string& meeting_id);
    Result<void> set_shared_note_state(const std::string& meeting_id, const Blob& state);
    Result<bool> classification_hidden(const std::string& meeting_id);
    Result<bool> set_classification_hidden(const std::string& meeting_id, bool hidden);
    Result<bool> is_queued(const std::string& meeting_id);
    Result<std::int64_t> meetings_with_type(const std::string& type_id);

    // -- live rooms --
    Result<std::optional<std::string>> live_room(const std::string& meeting_id);
    Result<void> set_live_room(const std::string& meeting_id, const std::string& room_id);
    Result<std::optional<std::string>> meeting_by_room(const std::string& room_id);
    Result<std::vector<std::pair<std::string, std::string>>> rooms_here(); // (meeting id, room id)

    // -- id adoption --
    Result<void> adopt_id(const std::string& current_id, const std::string& new_id);

protected:
    Meetings() = default;
};

} // namespace zel::storage
