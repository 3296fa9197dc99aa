#pragma once
// A lenient WebVTT reader for transcripts that other tools recorded: the speech of a file as
// turns, consecutive cues of one speaker joined into paragraphs.
//
//   auto turns = vtt::parse(content);   // → the turns in file order (never empty), or
//   if (!turns) vtt::text(turns.error());  //   NotWebVtt / NoSpeech
//
// It accepts more than the standard: times with or without hours and with "." or ",",
// identifiers of split cues ("x/5-0", "x/5-1") join whatever their timing, voice tags
// anywhere in a line, a handful of entities. Pure: no state, no side effects.
#include "domain/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::vtt {

// One turn of speech: the text of one or more cues, its speaker when the file named one,
// and the start of its first cue (milliseconds from the start of the file's timeline).
struct Turn {
    std::string text;
    std::optional<std::string> speaker;
    std::int64_t at_ms = 0;

    friend bool operator==(const Turn&, const Turn&) = default;
};

// One cue as read from the file, before cues are joined into turns.
struct Cue {
    std::optional<std::string> key; // the identifier without a trailing "-<digits>"
    std::string text;               // markup removed, entities decoded, white space collapsed
    std::optional<std::string> speaker;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0; // never before `start_ms`

    friend bool operator==(const Cue&, const Cue&) = default;
};

enum class VttError { NotWebVtt, NoSpeech };

// The log text of the error.
std::string_view text(VttError error);

[[nodiscard]] zel::Result<std::vector<Turn>, VttError> parse(std::string_view content);

// The cues with speech, in file order, as `parse` joins them (for tests and fuzzing).
[[nodiscard]] zel::Result<std::vector<Cue>, VttError> read_cues(std::string_view content);

// "00:01:02.500", "01:02", "1:00:00,250", "05.5" → milliseconds; none when it is no time.
std::optional<std::int64_t> parse_time(std::string_view text);

} // namespace zel::vtt
