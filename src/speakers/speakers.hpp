#pragma once
// Speaker attribution: the voices the live room labels (A, B, …) matched to the meeting's
// people, and the pieces of the speaker-suggestion request that show the AI who is who.
//
//   speakers::match_by_account(app, meeting_id, "B", "bia@zel.app", "Bia");  // once per (meeting, label)
//   auto text = speakers::excerpt(segments, names, labels);                  // ≤ 16,000 bytes of lines
#include "domain/records.hpp"
#include "lib/app_handle.hpp"
#include "storage/meeting_records.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::speakers {

// What an account hint does to a voice label.
struct Decision {
    enum class Kind {
        Keep,   // leave the label alone
        Person, // match the label to this attendee
        Guest,  // nobody has the account's e-mail: add the account as a guest
    };
    Kind kind = Kind::Keep;
    std::string id;   // Person: the attendee's id
    std::string name; // Person: the attendee's name

    friend bool operator==(const Decision&, const Decision&) = default;
};

// The decision for a voice `label` the room says is the account `email`, given the
// meeting's matches and its attendees (in attendance order). Pure.
Decision decide(std::string_view label, std::string_view email, const std::vector<storage::SpeakerMatch>& matches,
                const std::vector<domain::Person>& people);

// One participant of the suggestion request: {"name", "role", "side"}.
lib::Json participant(const domain::Person& person);

// The voices already matched, as {"label", "name"}, leaving out the asked person's own.
lib::Json known_voices(const std::vector<storage::SpeakerMatch>& matches, std::string_view person_id);

// Lower case, then the accents of Portuguese folded ("ñ" and capitals stay).
std::string normalize(std::string_view text);

// One segment as the excerpt shows it: "[Eu] …", "[Voz B] …" or "[Participante] …",
// its text trimmed and cut to 600 characters.
std::string excerpt_line(const domain::TranscriptSegment& segment);

inline constexpr std::size_t excerpt_limit_bytes = 16'000;
inline constexpr std::size_t line_limit_chars = 600;

// The transcript excerpt of the suggestion request: lines around mentions of the people's
// first names, the three longest turns of each label, then the latest lines, as many as fit
// in 16,000 bytes, in transcript order, "…" where lines were left out.
std::string excerpt(const std::vector<domain::TranscriptSegment>& segments, const std::vector<std::string>& names,
                    const std::vector<std::string>& labels);

// The room named the account behind a voice label: matches the label to the attendee with
// that e-mail, or to a new guest, in a background task; each (meeting, label) once per
// run. Returns at once.
void match_by_account(const lib::AppHandle& app, const std::string& meeting_id, const std::string& label,
                      const std::string& email, const std::optional<std::string>& name);

} // namespace zel::speakers
