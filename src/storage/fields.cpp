// Single columns of a meeting row, small questions about one meeting, and its live room.
#include "storage/meetings.hpp"

#include "lib/text_caps.hpp"

#include <sqlite3.h>

namespace zel::storage {

namespace {
// Runs an UPDATE of one meeting; no row changed → `NotFound`.
template <class... A>
Result<void> update_one(Conn& c, std::string_view sql, A&&... args) {
    // SQLite counts each row the WHERE matches, even when the new value equals the old one, so
    // zero means that no meeting has this id and writing the same value twice still succeeds.
    if (c.run(sql, std::forward<A>(args)...) == 0) return StorageError::NotFound;
    return {};
}
} // namespace

// The change count is dropped here: an unknown meeting writes nothing and still answers success,
// unlike the setters below that go through `update_one`.
Result<void> Meetings::set_meeting_key(const std::string& meeting_id, const std::string& key) {
    return with_conn([&](Conn& c) { c.run("UPDATE meetings SET meeting_key = ?2 WHERE id = ?1", meeting_id, key); });
}

Result<void> Meetings::set_meeting_type(const std::string& meeting_id, const std::optional<std::string>& type_id) {
    return with_conn([&](Conn& c) {
        // `update_one` already answers a `Result`, which `with_conn` passes on without wrapping it
        // again, so `NotFound` reaches the caller. One UPDATE is atomic by itself and needs no
        // `transaction`.
        return update_one(c, "UPDATE meetings SET meeting_type_id = ?2 WHERE id = ?1", meeting_id, type_id);
    });
}

Result<void> Meetings::set_meeting_project(const std::string& meeting_id, const std::optional<std::string>& project_id) {
    return with_conn([&](Conn& c) {
        return update_one(c, "UPDATE meetings SET project_id = ?2 WHERE id = ?1", meeting_id, project_id);
    });
}

Result<void> Meetings::set_meeting_group(const std::string& meeting_id, const std::optional<std::string>& group_id) {
    return with_conn([&](Conn& c) {
        return update_one(c, "UPDATE meetings SET group_id = ?2 WHERE id = ?1", meeting_id, group_id);
    });
}

Result<void> Meetings::update_meeting_fields(const std::string& meeting_id, const MeetingFields& fields) {
    // The flag read and the updates that depend on it share one transaction, so a failure halfway
    // leaves none of the fields changed.
    return transaction([&](Conn& c) -> Result<void> {
        auto hidden = c.query_int("SELECT classificacao_oculta FROM meetings WHERE id = ?1", meeting_id);
        // This check covers the whole operation: once the row is known to exist, the updates below
        // can ignore their change counts.
        if (!hidden) return StorageError::NotFound;
        // Both conditions are needed. With `hidden_clears` set and a stored flag of 1, a given
        // project id "p1" is written as NULL; with a flag of 0, "p1" is written as it is.
        const bool clear = fields.hidden_clears && *hidden != 0;
        // The two optional levels mean different things. An empty outer value leaves the column
        // untouched, an outer value holding an empty inner one clears it, and a full one is stored
        // unless `clear` overrides it.
        auto column = [&](std::string_view sql, const std::optional<std::optional<std::string>>& value) {
            if (!value) return;
            const std::optional<std::string> stored = clear ? std::nullopt : *value;
            c.run(sql, meeting_id, stored);
        };
        // The title ignores `clear`: it is written whenever it is given, cut to the title limit.
        if (fields.title)
            c.run("UPDATE meetings SET title = ?2 WHERE id = ?1", meeting_id,
                  lib::capped(*fields.title, lib::max_title_chars, "title"));
        column("UPDATE meetings SET project_id = ?2 WHERE id = ?1", fields.project_id);
        column("UPDATE meetings SET meeting_type_id = ?2 WHERE id = ?1", fields.meeting_type_id);
        column("UPDATE meetings SET group_id = ?2 WHERE id = ?1", fields.group_id);
        return {};
    });
}

// Answers how many meetings left the group. Zero is a normal result, because a group may have no
// meetings.
Result<std::uint64_t> Meetings::clear_meeting_group(const std::string& group_id) {
    return with_conn([&](Conn& c) {
        return static_cast<std::uint64_t>(c.run("UPDATE meetings SET group_id = NULL WHERE group_id = ?1", group_id));
    });
}

// Text and time go in one UPDATE, so the stored time cannot belong to an earlier text.
Result<void> Meetings::set_enhanced_notes(const std::string& meeting_id, const std::string& text, std::int64_t at_ms) {
    return with_conn([&](Conn& c) {
        return update_one(c, "UPDATE meetings SET enhanced_notes = ?2, enhanced_at_ms = ?3 WHERE id = ?1", meeting_id,
                          text, at_ms);
    });
}

Result<std::optional<Blob>> Meetings::shared_note_state(const std::string& meeting_id) {
    return read([&](Conn& c) -> Result<std::optional<Blob>> {
        auto st = c.query("SELECT shared_note_state FROM meetings WHERE id = ?1", meeting_id);
        if (!st.step()) return StorageError::Query; // a meeting that does not exist has no state to read
        // SQLite columns may hold a value of another type than declared, so the stored type is
        // checked before the bytes are read. NULL means no state yet, a zero-length blob is a
        // present but empty state, and text or a number is an error.
        switch (st.type(0)) {
        case SQLITE_NULL: return std::optional<Blob>{};
        case SQLITE_BLOB: return std::optional<Blob>{st.blob(0)};
        default: return StorageError::Query;
        }
    });
}

Result<void> Meetings::set_shared_note_state(const std::string& meeting_id, const Blob& state) {
    return with_conn([&](Conn& c) {
        return update_one(c, "UPDATE meetings SET shared_note_state = ?2 WHERE id = ?1", meeting_id, BlobRef{state});
    });
}

Result<bool> Meetings::classification_hidden(const std::string& meeting_id) {
    return read([&](Conn& c) {
        auto st = c.query("SELECT classificacao_oculta FROM meetings WHERE id = ?1", meeting_id);
        // An unknown meeting answers false, the same as one whose classification is shown; it is
        // not an error.
        return st.step() && st.int64(0) != 0;
    });
}

Result<bool> Meetings::set_classification_hidden(const std::string& meeting_id, bool hidden) {
    return with_conn([&](Conn& c) {
        // The `<>` condition makes the count tell whether the flag really changed. Setting true
        // over a stored 1 matches no row and answers false, and so does an unknown meeting.
        return c.run("UPDATE meetings SET classificacao_oculta = ?2 WHERE id = ?1 AND classificacao_oculta <> ?2",
                     meeting_id, hidden) > 0;
    });
}

Result<std::optional<std::string>> Meetings::live_room(const std::string& meeting_id) {
    return read([&](Conn& c) -> std::optional<std::string> {
        auto st = c.query("SELECT live_meeting_id FROM meetings WHERE id = ?1", meeting_id);
        // A missing meeting gives an empty optional inside a successful result, so the caller
        // cannot tell it from a meeting without a room.
        if (!st.step()) return std::nullopt;
        return st.opt_text(0);
    });
}

Result<bool> Meetings::is_queued(const std::string& meeting_id) {
    return read([&](Conn& c) {
        // EXISTS yields exactly one row holding 0 or 1; `value_or` only unwraps the optional.
        return c.query_int("SELECT EXISTS(SELECT 1 FROM sync_queue WHERE meeting_id = ?1)", meeting_id).value_or(0) != 0;
    });
}

Result<std::int64_t> Meetings::meetings_with_type(const std::string& type_id) {
    return read([&](Conn& c) {
        return c.query_int("SELECT COUNT(*) FROM meetings WHERE meeting_type_id = ?1", type_id).value_or(0);
    });
}

// ---- live rooms ---------------------------------------------------------------------------------

Result<void> Meetings::set_live_room(const std::string& meeting_id, const std::string& room_id) {
    // As with the meeting key, an unknown meeting is no error. An empty room id is stored as
    // given, and `rooms_here` then skips that meeting.
    return with_conn(
        [&](Conn& c) { c.run("UPDATE meetings SET live_meeting_id = ?2 WHERE id = ?1", meeting_id, room_id); });
}

Result<std::optional<std::string>> Meetings::meeting_by_room(const std::string& room_id) {
    return read([&](Conn& c) -> std::optional<std::string> {
        // More than one meeting may carry the same room id; the one that started first is chosen,
        // so the answer does not depend on row order unless start times are equal.
        auto st = c.query("SELECT id FROM meetings WHERE live_meeting_id = ?1 ORDER BY started_at_ms LIMIT 1", room_id);
        if (!st.step()) return std::nullopt;
        return st.text(0);
    });
}

Result<std::vector<std::pair<std::string, std::string>>> Meetings::rooms_here() {
    return read([](Conn& c) {
        auto st = c.query("SELECT id, live_meeting_id FROM meetings"
                          " WHERE live_meeting_id IS NOT NULL AND live_meeting_id <> ''");
        // Pairs are (meeting id, room id), in no promised order. A room held by two meetings
        // appears twice.
        std::vector<std::pair<std::string, std::string>> rooms;
        while (st.step()) rooms.emplace_back(st.text(0), st.text(1));
        return rooms;
    });
}

} // namespace zel::storage
