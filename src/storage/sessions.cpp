// The registry of transcription sessions (`stt_sessions`): the provider charges for
// every open session, so each one is recorded from opening to closing.
#include "storage/sessions.hpp"

namespace zel::storage {

Result<void> SttSessions::open_stt_session(const std::string& session_id, const std::string& meeting_id,
                                     const std::string& channel, std::int64_t opened_at_ms) {
    return with_conn([&](Conn& c) {
        // Recording an id that is already there replaces its whole row. The closing time isn't
        // listed, so it falls back to the column's default instead of keeping the old value.
        c.run("INSERT OR REPLACE INTO stt_sessions (id, meeting_id, channel, opened_at_ms) VALUES (?1, ?2, ?3, ?4)",
              session_id, meeting_id, channel, opened_at_ms);
    });
}

Result<void> SttSessions::close_stt_session(const std::string& session_id, std::int64_t closed_at_ms) {
    return with_conn([&](Conn& c) {
        // The NULL test keeps the first closing time: closing at 500 and again at 900 leaves 500.
        // A repeated close or an unknown id changes no row and still succeeds.
        c.run("UPDATE stt_sessions SET closed_at_ms = ?2 WHERE id = ?1 AND closed_at_ms IS NULL", session_id,
              closed_at_ms);
    });
}

Result<std::vector<OpenSttSession>> SttSessions::orphan_stt_sessions() {
    return read([](Conn& c) {
        // Oldest first. A session in use right now also has no closing time and would be listed,
        // so the result means leftovers only before this run opens its own.
        auto st = c.query("SELECT id, meeting_id, opened_at_ms FROM stt_sessions"
                          " WHERE closed_at_ms IS NULL ORDER BY opened_at_ms ASC");
        std::vector<OpenSttSession> open;
        while (st.step()) open.push_back({st.text(0), st.text(1), st.int64(2)});
        return open;
    });
}

} // namespace zel::storage
