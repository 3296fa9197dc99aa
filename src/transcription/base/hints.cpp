/*
 * Builds the hints message for the transcription model out of a meeting's records. The store reads
 * are kept apart from the composing: for_meeting gathers the records and passes them to
 * from_records, which touches no store, and message turns the finished value into text. Absent
 * records shorten the hints instead of failing.
 */
#include "transcription/base/hints.hpp"

#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"
#include "stt/stt.hpp"

#include <algorithm>

namespace zel::transcription {

namespace {

// Each label carries its own leading space, and from_records closes each section with a full stop,
// so sections can be left out without breaking the spacing.
struct Texts {
    std::string_view head, client, project, subject, people, separator;
};

constexpr Texts portuguese{"Reunião de trabalho da Velmora.", " Cliente: ", " Projeto: ", " Assunto: ",
                           " Participantes: ", ", "};
constexpr Texts english{"Work meeting at Velmora.", " Client: ", " Project: ", " Subject: ", " People: ", ", "};

} // namespace

Hints Hints::from_records(const std::optional<domain::Meeting>& meeting, const std::optional<domain::Project>& project,
                          const std::optional<std::string>& language) {
    Hints h;
    // Any other value, "pt-BR" included, leaves the language unset, and the prompt is then written
    // in Portuguese.
    if (language == "pt" || language == "en") h.language = language;
    if (!meeting) return h;

    std::vector<std::string> terms;
    if (project && project->client) terms.push_back(project->client->name);
    if (project) terms.push_back(project->title);
    for (const auto& a : meeting->attendees) {
        auto name = lib::trim(a.name);
        if (!name.empty()) terms.emplace_back(name);
    }
    // Only neighbouring repeats are removed, which keeps the order: A, A, B becomes A, B. The cut
    // below drops from the end, so client and project outlast the attendees.
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    if (terms.size() > max_keyterms) terms.resize(max_keyterms);
    h.keyterms = std::move(terms);

    auto n = meeting->attendees.size();
    // One attendee gives 2 and fourteen give 10. Clamping comes before the cast, as 300 would
    // otherwise wrap to 44 in eight bits.
    if (n > 0) h.max_speakers = static_cast<std::uint8_t>(std::clamp<std::size_t>(n, 2, 10));

    std::string subject(lib::trim(meeting->title));
    // Leaves the prompt unset rather than sending the opening sentence alone.
    if (!project && subject.empty() && meeting->attendees.empty()) return h;

    const Texts& t = h.language == "en" ? english : portuguese;
    std::string prompt(t.head);
    if (project) {
        if (project->client) {
            prompt += t.client;
            prompt += project->client->name;
            prompt += '.';
        }
        prompt += t.project;
        prompt += project->title;
        prompt += '.';
    }
    if (!subject.empty()) {
        prompt += t.subject;
        prompt += subject;
        prompt += '.';
    }
    if (!meeting->attendees.empty()) {
        prompt += t.people;
        bool first = true;
        for (const auto& a : meeting->attendees) {
            if (!first) prompt += t.separator;
            first = false;
            prompt += a.name;
            if (a.email) {
                prompt += " (";
                prompt += *a.email;
                prompt += ')';
            }
        }
        prompt += '.';
    }
    // Counted in characters, so an accented letter is not split; the people, written last, are cut
    // first.
    h.prompt = std::string(lib::utf8::first_chars(prompt, max_prompt_chars));
    return h;
}

Hints Hints::for_meeting(const lib::AppHandle& app, const std::string& meeting_id,
                         const std::optional<std::string>& language) {
    std::optional<domain::Meeting> meeting;
    std::optional<domain::Project> project;
    if (auto store = app.try_state<storage::Store>()) {
        // Two checks: the store call succeeded, and it found a meeting.
        if (auto m = store->get_meeting(meeting_id); m && *m) {
            meeting = std::move(**m);
            if (auto p = store->meeting_project(meeting_id); p && *p) project = std::move(**p);
        }
    }
    return from_records(meeting, project, language);
}

std::string Hints::message() const {
    // Positional, and max_speakers precedes prompt here, unlike in Hints.
    stt::ClientMessage::Hints m{keyterms, language, max_speakers, prompt};
    return stt::message_text(stt::ClientMessage{std::move(m)});
}

} // namespace zel::transcription
