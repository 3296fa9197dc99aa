#pragma once
// Storing one final segment that came from a meeting's live room: once per room sequence
// number and text, announced with "transcription:segment" only when it is new. The recording's
// forwarder and the shared note's listener both store the room's segments here.
#include "lib/app_handle.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zel::transcription {

// Blocking (a store call): true when a new row was stored and announced.
bool store_room_segment(const lib::AppHandle& app, const std::string& meeting_id, std::int64_t room_seq,
                        const std::string& text, const std::optional<std::string>& speaker_label,
                        const std::optional<std::string>& speaker, bool adopt, std::int64_t at_ms);

} // namespace zel::transcription
