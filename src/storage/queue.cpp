// The upload queue (`sync_queue`) as the sync round works it.
#include "storage/queue.hpp"


namespace zel::storage {

namespace {
// A refused meeting is offered again once its last refusal is at least this old.
constexpr std::int64_t REFUSAL_WAIT_MS = 21'600'000;
} // namespace

Result<std::vector<std::string>> UploadQueue::queued_meetings(std::int64_t limit) {
    return read([&](Conn& c) {
        const std::int64_t cutoff = now_ms() - REFUSAL_WAIT_MS;
        auto st = c.query("SELECT meeting_id FROM sync_queue"
                          " WHERE refused_at_ms IS NULL OR refused_at_ms <= ?2"
                          " ORDER BY refused_at_ms IS NOT NULL, queued_at_ms ASC"
                          " LIMIT ?1",
                          limit, cutoff);
        std::vector<std::string> ids;
        while (st.step()) ids.push_back(st.text(0));
        return ids;
    });
}

Result<void> UploadQueue::dequeue_meeting(const std::string& meeting_id) {
    return with_conn([&](Conn& c) { c.run("DELETE FROM sync_queue WHERE meeting_id = ?1", meeting_id); });
}

namespace {
// A counter per meeting, kept by a trigger of this connection only (nothing is written to the
// database file): every insert into the queue, which is how each trigger re-queues a meeting,
// adds one.
constexpr std::string_view CHANGE_COUNTER = R"sql(
CREATE TEMP TABLE IF NOT EXISTS queue_changes (meeting_id TEXT PRIMARY KEY, n INTEGER NOT NULL);
CREATE TEMP TRIGGER IF NOT EXISTS queue_changes_count AFTER INSERT ON main.sync_queue BEGIN
  INSERT INTO queue_changes (meeting_id, n) VALUES (NEW.meeting_id, 1)
    ON CONFLICT (meeting_id) DO UPDATE SET n = n + 1;
END;
)sql";
} // namespace

Result<std::int64_t> UploadQueue::queue_mark(const std::string& meeting_id) {
    return with_conn([&](Conn& c) {
        c.exec(CHANGE_COUNTER);
        return c.query_int("SELECT n FROM temp.queue_changes WHERE meeting_id = ?1", meeting_id).value_or(0);
    });
}

Result<bool> UploadQueue::dequeue_if_unchanged(const std::string& meeting_id, std::int64_t mark) {
    return with_conn([&](Conn& c) {
        c.exec(CHANGE_COUNTER);
        return c.run("DELETE FROM sync_queue WHERE meeting_id = ?1 AND"
                     " COALESCE((SELECT n FROM temp.queue_changes WHERE meeting_id = ?1), 0) = ?2",
                     meeting_id, mark) > 0 ||
               !c.exists("SELECT 1 FROM sync_queue WHERE meeting_id = ?1", meeting_id);
    });
}

Result<std::int64_t> UploadQueue::refuse_meeting(const std::string& meeting_id) {
    return with_conn([&](Conn& c) -> Result<std::int64_t> {
        c.run("UPDATE sync_queue SET refused_at_ms = ?2, refusals = refusals + 1 WHERE meeting_id = ?1",
              meeting_id, now_ms());
        auto refusals = c.query_int("SELECT refusals FROM sync_queue WHERE meeting_id = ?1", meeting_id);
        if (!refusals) return StorageError::Query; // the meeting was not queued
        return *refusals;
    });
}

Result<std::int64_t> UploadQueue::refused_count() {
    return read([](Conn& c) {
        return c.query_int("SELECT COUNT(*) FROM sync_queue WHERE refused_at_ms IS NOT NULL").value_or(0);
    });
}

} // namespace zel::storage
