#pragma once
// The transcription sessions opened on this machine: a row still open after a restart is
// the mark of a run that ended without closing its session.
#include "storage/database.hpp"
#include "storage/meeting_records.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zel::storage {

class SttSessions : public virtual Database {
public:
    Result<void> open_stt_session(const std::string& session_id, const std::string& meeting_id,
                                  const std::string& channel, std::int64_t opened_at_ms);
    Result<void> close_stt_session(const std::string& session_id, std::int64_t closed_at_ms);
    Result<std::vector<OpenSttSession>> orphan_stt_sessions();

protected:
    SttSessions() = default;
};

} // namespace zel::storage
