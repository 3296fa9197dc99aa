#pragma once
// Recording hints: what the room's transcription model should expect — the language, a short
// description of the meeting (client, project, subject, people), key terms to favour and how
// many speakers to look for. Sent as the "hints" message, first after the connection and
// again after every reconnection (the same text).
//
//   auto hints = transcription::Hints::for_meeting(app, meeting_id, language);   // reads the store
//   std::string text = hints.message();   // {"keyterms":[…],"language":…,"maxSpeakers":…,"prompt":…,"type":"hints"}
#include "domain/records.hpp"
#include "lib/app_handle.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::transcription {

inline constexpr std::size_t max_keyterms = 100;
inline constexpr std::size_t max_prompt_chars = 1'750; // Unicode scalar values

struct Hints {
    std::vector<std::string> keyterms;
    std::optional<std::string> language; // "pt" or "en"
    std::optional<std::string> prompt;
    std::optional<std::uint8_t> max_speakers; // 2 to 10

    // Built from the meeting and its project in the store. Never fails: a store error or an
    // unknown meeting counts as missing data. Blocking (the store): call it from blocking work.
    static Hints for_meeting(const lib::AppHandle& app, const std::string& meeting_id,
                             const std::optional<std::string>& language);
    // The same from records already read (no meeting: the language only).
    static Hints from_records(const std::optional<domain::Meeting>& meeting,
                              const std::optional<domain::Project>& project,
                              const std::optional<std::string>& language);

    // The "hints" message text: keys in ascending byte order, nulls written.
    std::string message() const;

    friend bool operator==(const Hints&, const Hints&) = default;
};

} // namespace zel::transcription
