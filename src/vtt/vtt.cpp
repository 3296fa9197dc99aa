/*
 * Reads WebVTT transcripts into cues, and joins neighbouring cues into speaker turns. read_all
 * normalises the text, checks the header and feeds each cue with speech from CueReader to a
 * callback; read_cues collects them as they are, while parse merges them as they arrive. CueReader
 * takes lines one at a time from Lines and must consume the header before the first cue. Damaged
 * timing lines are skipped rather than failing the file: the errors are a missing header and a
 * file without speech.
 */
#include "vtt/vtt.hpp"

#include "lib/trim.hpp"
#include "lib/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace zel::vtt {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// Used only between cues without identifiers; a gap of exactly this length still joins.
constexpr std::int64_t join_gap_ms = 2'000;
// Counted in characters, not bytes, and including the spaces put between joined cues.
constexpr std::size_t turn_chars_limit = 700;

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Characters (Unicode scalar values; a stray byte counts as one).
std::size_t char_count(std::string_view s) {
    // next_char moves i forward by one whole character, so "ação" counts 4 although it takes 6
    // bytes.
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) (void)lib::utf8::next_char(s, i);
    return n;
}

// The text with every run of white space made one space and the ends trimmed.
std::string collapse_spaces(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool pending_space = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        char32_t c = lib::utf8::next_char(s, i);
        if (lib::utf8::is_space(c)) {
            // A space is only noted here and written before the next visible character, so spaces
            // at the start and at the end never reach the output.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        out.append(s.substr(start, i - start));
    }
    return out;
}

// The first piece of `s` up to white space (after leading white space).
std::string_view first_word(std::string_view s) {
    s = lib::trim(s);
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        if (lib::utf8::is_space(lib::utf8::next_char(s, i))) return s.substr(0, start);
    }
    return s;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    // Builds a new string in one pass; replaced text is not searched again. The search string must
    // not be empty, or the loop would not advance.
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = s.find(from, at)) != std::string::npos; at = found + from.size()) {
        out.append(s, at, found - at);
        out.append(to);
    }
    // Any match moves the position past zero, so zero means nothing was found and the text can
    // stay untouched.
    if (at == 0) return;
    out.append(s, at, std::string::npos);
    s = std::move(out);
}

// The few entities transcripts use; "&amp;" last, so "&amp;lt;" stays "&lt;".
void decode_entities(std::string& s) {
    if (s.find('&') == std::string::npos) return;
    replace_all(s, "&lt;", "<");
    replace_all(s, "&gt;", ">");
    replace_all(s, "&quot;", "\"");
    replace_all(s, "&#39;", "'");
    replace_all(s, "&nbsp;", " ");
    replace_all(s, "&lrm;", "");
    replace_all(s, "&rlm;", "");
    replace_all(s, "&amp;", "&");
}

// The speaker of a voice tag ("v Ana", "v.loud Ana Souza"); none for other tags and for a
// voice tag without a name.
std::optional<std::string> voice_of(std::string_view tag) {
    if (tag.empty() || tag[0] != 'v') return std::nullopt;
    // The letter must stand alone or be followed by a space or a class, so "video" is not a voice
    // tag; "/v" already failed the test above.
    if (tag.size() > 1 && tag[1] != ' ' && tag[1] != '.') return std::nullopt;
    // The name starts after the first space: "v.loud Ana Souza" gives "Ana Souza", and "v.loud"
    // gives none.
    auto space = tag.find(' ', 1);
    if (space == std::string_view::npos) return std::nullopt;
    auto name = lib::trim(tag.substr(space + 1));
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

struct PayloadLine {
    std::string text;
    std::optional<std::string> speaker;
};

// Splits one line into visible text and tags. Working by bytes is sound because "<" and ">" never
// occur inside a multi-byte UTF-8 character. A tag that is not closed on its line takes the rest
// of that line with it.
PayloadLine read_payload_line(std::string_view line) {
    PayloadLine out;
    std::string tag;
    bool in_tag = false;
    for (char c : line) {
        if (in_tag) {
            if (c == '>') {
                in_tag = false;
                // The first voice tag with a name wins; later ones on the line are dropped like
                // other tags.
                if (!out.speaker) out.speaker = voice_of(tag);
                tag.clear();
            } else {
                tag += c;
            }
        } else if (c == '<') {
            in_tag = true;
        } else {
            out.text += c;
        }
    }
    // Entities are decoded after the tags are removed, so "&lt;b&gt;" stays as the visible text
    // "<b>" instead of vanishing as a tag.
    decode_entities(out.text);
    return out;
}

// A cue identifier without the part number that tools add to pieces of one utterance.
std::string key_of(std::string_view identifier) {
    auto id = lib::trim(identifier);
    // Only an all-digit ending after the last dash is cut: "abc-0" and "abc-1" both give "abc", so
    // their cues share a key, while "abc-x" and "abc-" stay whole.
    auto dash = id.rfind('-');
    if (dash != std::string_view::npos && dash + 1 < id.size()) {
        auto digits = id.substr(dash + 1);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::string(id.substr(0, dash));
    }
    return std::string(id);
}

std::optional<std::int64_t> read_integer(std::string_view piece) {
    piece = lib::trim(piece);
    if (piece.empty()) return std::nullopt;
    // An optional sign; from_chars takes "-" but not "+".
    bool negative = false;
    if (piece[0] == '+' || piece[0] == '-') {
        negative = piece[0] == '-';
        piece.remove_prefix(1);
    }
    // Requires digits right after the sign, so "+-5" is refused instead of from_chars reading a
    // second sign.
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // The negative range reaches one further than the positive. That last value has no
        // positive counterpart in int64, so it is returned directly instead of being negated.
        if (magnitude > max + 1) return std::nullopt;
        return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min()
                                    : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > max) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// The lines of the text after the header, each trimmed, one at a time.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    // A final line break does not add an empty line: after reading "a" from "a\n" the position
    // equals the size and reading is done. An empty text still yields one empty line.
    bool done() const { return at_ > text_.size() || (at_ == text_.size() && !pending_empty_last_); }

    std::string_view next() {
        auto end = text_.find('\n', at_);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = text_.substr(at_);
            // One past the size marks that the last line, which had no line break, has been given
            // out.
            at_ = text_.size() + 1;
        } else {
            line = text_.substr(at_, end - at_);
            at_ = end + 1;
        }
        pending_empty_last_ = false;
        return lib::trim(line);
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    bool pending_empty_last_ = true; // the first line exists even when the text is empty
};

// The text with line breaks made "\n" and byte order marks at its start removed.
std::string prepared(std::string_view content) {
    while (starts_with(content, byte_order_mark)) content.remove_prefix(byte_order_mark.size());
    std::string out;
    out.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        char c = content[i];
        if (c == '\r') {
            out += '\n';
            // Skips the second half of "\r\n" so that it makes one break; two would look like a
            // blank line and end the cue early.
            if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Reads the cues of a prepared text one by one.
class CueReader {
public:
    explicit CueReader(std::string_view text) : lines_(text) {}

    // Checks and consumes the header line.
    bool header() {
        if (lines_.done()) return false;
        // Only the start is compared, so a title after the word is accepted.
        return starts_with(lines_.next(), "WEBVTT");
    }

    // The next cue with speech, or none at the end.
    std::optional<Cue> next() {
        while (!lines_.done()) {
            auto line = lines_.next();
            if (line.empty()) {
                // A blank line separates blocks, so an identifier or a header line such as "Kind:
                // captions" does not carry over to the next cue.
                pending_.reset();
            } else if (starts_with(line, "NOTE") || starts_with(line, "STYLE") || starts_with(line, "REGION")) {
                pending_.reset();
                // Consumes the block up to its blank line, so that an arrow inside a comment is
                // not read as a timing line.
                while (!lines_.done() && !lines_.next().empty()) {
                }
            } else if (auto arrow = line.find("-->"); arrow != std::string_view::npos) {
                auto start = parse_time(line.substr(0, arrow));
                if (!start) {
                    // The cue's text lines then pass through the identifier branch below and are
                    // forgotten at the next blank line.
                    pending_.reset();
                    continue;
                }
                auto cue = read_cue(*start, line.substr(arrow + 3));
                // A cue without visible text is dropped, and the search goes on with the next one.
                if (!cue.text.empty()) return cue;
            } else {
                // If several lines come before the timing line, the last one is kept as the
                // identifier.
                pending_ = std::string(line);
            }
        }
        return std::nullopt;
    }

private:
    Cue read_cue(std::int64_t start, std::string_view after_arrow) {
        Cue cue;
        cue.start_ms = start;
        // Only the first word is the end time; cue settings such as "align:start" may follow it.
        auto end = parse_time(first_word(after_arrow));
        // An unreadable end, or one before the start, becomes the start, so a cue never has a
        // negative length.
        cue.end_ms = end ? std::max(start, *end) : start;
        if (pending_) cue.key = key_of(*pending_);
        pending_.reset();

        std::string joined;
        while (!lines_.done()) {
            auto line = lines_.next();
            if (line.empty()) break;
            auto payload = read_payload_line(line);
            // The first named speaker in the cue stands for all of its lines.
            if (!cue.speaker && payload.speaker) cue.speaker = std::move(payload.speaker);
            if (lib::blank(payload.text)) continue;
            if (!joined.empty()) joined += ' ';
            joined += payload.text;
        }
        cue.text = collapse_spaces(joined);
        return cue;
    }

    Lines lines_;
    std::optional<std::string> pending_; // the identifier line waiting for its timing line
};

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    // Subtraction overflows upwards only when b is negative, and downwards otherwise, so the sign
    // of b picks the limit. Times can be negative because read_integer accepts a sign.
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

// Whether `cue` continues the turn that the previous cue belongs to (or ended).
bool continues(const Cue& cue, const Cue& previous) {
    // Identifiers decide alone when both cues have one, whatever the gap. With none, a previous
    // end of 5000 joins a start of 7000 but not 7001; overlapping cues have a negative gap and
    // join too.
    if (cue.key && previous.key) return *cue.key == *previous.key;
    if (cue.key || previous.key) return false;
    return saturating_sub(cue.start_ms, previous.end_ms) <= join_gap_ms;
}

template <class OnCue>
std::optional<VttError> read_all(std::string_view content, OnCue&& on_cue) {
    // The reader and its lines are views into this string, so it must live until the loop ends.
    const std::string text = prepared(content);
    CueReader reader(text);
    if (!reader.header()) return VttError::NotWebVtt;
    while (auto cue = reader.next()) on_cue(std::move(*cue));
    return std::nullopt;
}

} // namespace

std::string_view text(VttError error) {
    switch (error) {
    case VttError::NotWebVtt: return "o arquivo não parece ser uma transcrição WebVTT";
    case VttError::NoSpeech: return "nenhuma fala encontrada no arquivo";
    }
    return "";
}

// Accepts seconds, minutes and seconds, or hours as well, with "." or "," before the fraction.
// "00:01:02.5" fills parts with 2, 1, 0, pads the fraction to 500 and gives 62500.
std::optional<std::int64_t> parse_time(std::string_view input) {
    // 1. Clock and fraction.
    auto s = lib::trim(input);
    auto separator = s.find_first_of(".,");
    auto clock = s.substr(0, separator);
    auto fraction = separator == std::string_view::npos ? std::string_view() : s.substr(separator + 1);

    // 2-4. Seconds, minutes and hours, from the right.
    std::int64_t parts[3] = {0, 0, 0};
    std::size_t count = 0;
    while (true) {
        // A fourth piece is not a time; the test comes before the write, so the array is not
        // overrun.
        if (count == 3) return std::nullopt;
        auto colon = clock.rfind(':');
        auto piece = colon == std::string_view::npos ? clock : clock.substr(colon + 1);
        auto value = read_integer(piece);
        if (!value) return std::nullopt;
        parts[count++] = *value;
        if (colon == std::string_view::npos) break;
        clock = clock.substr(0, colon);
    }
    const auto [seconds, minutes, hours] = parts;
    // The limit of 60 applies even when no larger unit is given, so "75" alone is refused; hours
    // have no such limit.
    if (seconds >= 60 || minutes >= 60) return std::nullopt;

    // 5. Milliseconds: the first three digits, padded on the right.
    std::int64_t millis = 0;
    if (!fraction.empty()) {
        // "5" becomes "500" and "1234" becomes "123"; characters after the third are neither used
        // nor checked.
        std::string digits(fraction.substr(0, 3));
        digits.resize(3, '0');
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        millis = (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
    }

    // 6. A time beyond what milliseconds can hold is no time.
    std::int64_t total = 0;
    if (__builtin_mul_overflow(hours, 60, &total) || __builtin_add_overflow(total, minutes, &total) ||
        __builtin_mul_overflow(total, 60, &total) || __builtin_add_overflow(total, seconds, &total) ||
        __builtin_mul_overflow(total, 1000, &total) || __builtin_add_overflow(total, millis, &total))
        return std::nullopt;
    return total;
}

zel::Result<std::vector<Cue>, VttError> read_cues(std::string_view content) {
    std::vector<Cue> cues;
    if (auto error = read_all(content, [&](Cue cue) { cues.push_back(std::move(cue)); })) return *error;
    if (cues.empty()) return VttError::NoSpeech;
    return cues;
}

// Merges while reading: each cue is compared with the one before it, which always belongs to the
// last turn. Both rules of continues, the same speaker (or none in both) and room under the limit
// are needed to join.
zel::Result<std::vector<Turn>, VttError> parse(std::string_view content) {
    std::vector<Turn> turns;
    std::size_t last_chars = 0; // characters of the last turn's text
    std::optional<Cue> previous;
    auto error = read_all(content, [&](Cue cue) {
        const std::size_t chars = char_count(cue.text);
        // The strict limit leaves room for the joining space: 600 + 99 joins and makes 700, while
        // 600 + 100 starts a new turn. A single longer cue is kept whole as its own turn.
        const bool joins = !turns.empty() && previous && continues(cue, *previous) &&
                           cue.speaker == turns.back().speaker && last_chars + chars < turn_chars_limit;
        if (joins) {
            turns.back().text += ' ';
            turns.back().text += cue.text;
            last_chars += 1 + chars;
        } else {
            // A turn keeps the start of its first cue. Text and speaker are copied because the cue
            // itself is moved into previous below.
            turns.push_back(Turn{cue.text, cue.speaker, cue.start_ms});
            last_chars = chars;
        }
        // Updated for joined cues too, so the gap is measured from the latest cue and not from the
        // start of the turn.
        previous = std::move(cue);
    });
    if (error) return *error;
    if (turns.empty()) return VttError::NoSpeech;
    return turns;
}

} // namespace zel::vtt
