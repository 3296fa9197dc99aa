#pragma once
// The upload queue (`sync_queue`) as the sync round works it. The database's triggers
// fill it; the round reads it, takes meetings off it and marks refusals.
#include "storage/database.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zel::storage {

class UploadQueue : public virtual Database {
public:
    Result<std::vector<std::string>> queued_meetings(std::int64_t limit);
    Result<void> dequeue_meeting(const std::string& meeting_id);
    // How many times the meeting was queued during this run. An upload reads the mark before
    // it reads the meeting and dequeues it only while the mark is unchanged, so a change made
    // while the upload ran stays queued; whether the meeting is off the queue.
    Result<std::int64_t> queue_mark(const std::string& meeting_id);
    Result<bool> dequeue_if_unchanged(const std::string& meeting_id, std::int64_t mark);
    Result<std::int64_t> refuse_meeting(const std::string& meeting_id);
    Result<std::int64_t> refused_count();

protected:
    UploadQueue() = default;
};

} // namespace zel::storage
