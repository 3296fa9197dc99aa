// Speaker attribution's pure pieces: the decision for an account hint, the participants and
// known voices of the suggestion request, and its transcript excerpt.
#include "speakers/speakers.hpp"

#include "domain/json/strict.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/text.hpp"

#include <glib.h>

#include <algorithm>
#include <numeric>

namespace zel::speakers {

namespace {

// Decides whom a voice belongs to and prepares the people and transcript text for a voice
// suggestion, working only on the values passed in. For the excerpt, names and spoken text both go
// through normalize, so they compare without regard to case or accents. Segments are then offered
// in order of usefulness, taken while they fit a byte limit, and written back in transcript order.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::size_t char_count(std::string_view s) {
    // Each next_char call moves i past one character while the loop counts it. Bytes would
    // mislead: "dé" is 3 bytes but 2 characters.
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) (void)lib::utf8::next_char(s, i);
    return n;
}

bool is_word_char(char32_t c) { return g_unichar_isalnum(static_cast<gunichar>(c)) != 0; }

// Maximal runs of letters and digits.
std::vector<std::string_view> words_of(std::string_view s) {
    // The words are views into s, so the text must outlive them. For "oi, ana" the comma at 2
    // closes "oi", a new run starts at 4, and the end of the text closes "ana".
    std::vector<std::string_view> words;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        bool word = is_word_char(lib::utf8::next_char(s, i));
        if (word && start == std::string_view::npos) start = at;
        if (!word && start != std::string_view::npos) {
            words.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        }
    }
    // A run that reaches the end of the text has no separator to close it.
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

// The first white-space separated word of a name, if any.
std::optional<std::string_view> first_word(std::string_view name) {
    auto s = lib::trim(name);
    if (s.empty()) return std::nullopt;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        // In "Ana Souza" the space is at 3, which gives "Ana". The result is a view into name.
        if (lib::utf8::is_space(lib::utf8::next_char(s, i))) return s.substr(0, at);
    }
    return s;
}

// The first names of the people, normalised, of at least 3 characters.
std::vector<std::string> first_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names) {
        auto word = first_word(name);
        if (!word) continue;
        auto normal = normalize(*word);
        // Shorter names could not match anyway: mentions only tries words of at least 3
        // characters, and such a word cannot be the start of a shorter name.
        if (char_count(normal) >= 3) out.push_back(std::move(normal));
    }
    return out;
}

bool mentions(std::string_view text, const std::vector<std::string>& names) {
    // Must stay a named local, since the words below are views into it.
    auto normal = normalize(text);
    for (auto word : words_of(normal)) {
        if (char_count(word) < 3) continue;
        // The spoken word may be a shortened name, not the reverse: "rob" matches "roberto", but
        // "robertos" does not.
        for (const auto& name : names)
            if (std::string_view(name).starts_with(word)) return true;
    }
    return false;
}

} // namespace

Decision decide(std::string_view label, std::string_view email, const std::vector<storage::SpeakerMatch>& matches,
                const std::vector<domain::Person>& people) {
    // 1. A voice already matched keeps its person.
    if (std::any_of(matches.begin(), matches.end(), [&](const auto& m) { return m.label == label; })) return {};
    // 2. The first attendee with the account's e-mail.
    auto attendee = std::find_if(people.begin(), people.end(), [&](const domain::Person& p) {
        // Only the attendee's address is trimmed here; email is compared as given. Case is ignored
        // for A to Z alone.
        return p.email && ascii_equal_ignoring_case(lib::trim(*p.email), email);
    });
    // 4.
    if (attendee == people.end()) return Decision{Decision::Kind::Guest, {}, {}};
    // 3. A person who already has a voice keeps it.
    if (std::any_of(matches.begin(), matches.end(), [&](const auto& m) { return m.person_id == attendee->id; }))
        return {};
    return Decision{Decision::Kind::Person, attendee->id, attendee->name};
}

lib::Json participant(const domain::Person& person) {
    std::string role;
    // "Gerente" and "Compras" give "Gerente · Compras"; with only one filled in there is no
    // separator, and with neither the role is an empty string.
    for (const auto& part : {person.job_title, person.role}) {
        if (!part) continue;
        auto trimmed = lib::trim(*part);
        if (trimmed.empty()) continue;
        if (!role.empty()) role += " · ";
        role += trimmed;
    }
    lib::Json out = lib::Json::object();
    out["name"] = person.name;
    out["role"] = role;
    out["side"] = person.side == domain::Side::Client ? "client" : "internal";
    return out;
}

lib::Json known_voices(const std::vector<storage::SpeakerMatch>& matches, std::string_view person_id) {
    lib::Json out = lib::Json::array();
    for (const auto& m : matches) {
        // A match without a person id is kept, in line with free_labels, which treats its label as
        // taken.
        if (m.person_id && *m.person_id == person_id) continue;
        out.push_back({{"label", m.label}, {"name", m.name}});
    }
    return out;
}

std::string normalize(std::string_view text) {
    return storage::fold_accents(storage::lowercase(text), storage::Enye::Keep);
}

std::string excerpt_line(const domain::TranscriptSegment& segment) {
    std::string who;
    // The user's own segments read "Eu" even when they carry a label.
    if (segment.source == domain::SpeakerSource::Me) {
        who = "Eu";
    } else if (segment.speaker_label) {
        who = "Voz " + *segment.speaker_label;
    } else {
        who = "Participante";
    }
    // The limit counts characters, so a long text is not cut in the middle of one.
    return "[" + who + "] " + std::string(lib::utf8::first_chars(lib::trim(segment.text), line_limit_chars));
}

std::string excerpt(const std::vector<domain::TranscriptSegment>& segments, const std::vector<std::string>& names,
                    const std::vector<std::string>& labels) {
    const std::size_t n = segments.size();
    // Also keeps n - 1 below from wrapping around.
    if (n == 0) return {};

    // 1-2. The order in which segments are offered.
    std::vector<std::size_t> offered;
    const auto people = first_names(names);
    if (!people.empty()) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!mentions(segments[i].text, people)) continue;
            // A mention brings two segments of context on each side: in a long transcript, i = 1
            // offers 0 to 3. The test on i avoids unsigned wrap-around. Overlaps repeat indexes,
            // which the taking loop skips.
            for (std::size_t j = i >= 2 ? i - 2 : 0; j <= std::min(n - 1, i + 2); ++j) offered.push_back(j);
        }
    }
    for (const auto& label : labels) {
        std::vector<std::size_t> of_label;
        for (std::size_t i = 0; i < n; ++i)
            if (segments[i].speaker_label == label) of_label.push_back(i);
        // Longest text first, in bytes; the stable sort leaves the earlier segment ahead on a tie.
        std::stable_sort(of_label.begin(), of_label.end(), [&](std::size_t a, std::size_t b) {
            return segments[a].text.size() > segments[b].text.size();
        });
        if (of_label.size() > 3) of_label.resize(3);
        offered.insert(offered.end(), of_label.begin(), of_label.end());
    }
    // Offers every segment, newest first, so leftover room goes to the latest talk.
    for (std::size_t i = n; i > 0; --i) offered.push_back(i - 1);

    // 3-4. Lines taken while they fit.
    std::vector<std::optional<std::string>> taken(n);
    std::size_t total = 0;
    for (std::size_t i : offered) {
        if (taken[i]) continue;
        auto line = excerpt_line(segments[i]);
        // The 1 is the line's newline. A line that does not fit is passed over without stopping,
        // as a shorter one may still fit: with a limit of 100 and 90 used, 20 bytes are skipped
        // but 9 fill it exactly.
        if (total + line.size() + 1 > excerpt_limit_bytes) continue;
        total += line.size() + 1;
        taken[i] = std::move(line);
    }

    // 5. In transcript order, "…" over each gap.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (!taken[i]) continue;
        // Taking segments 2 and 5 gives one "…" between them, and none before 2 because out is
        // still empty.
        if (i > 0 && !taken[i - 1] && !out.empty()) out += "…\n";
        out += *taken[i];
        out += '\n';
    }
    return out;
}

} // namespace zel::speakers
