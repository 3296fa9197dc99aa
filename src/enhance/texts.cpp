/*
 * Builds what the AI is told about a meeting: the cleaned note, the transcript and a block of
 * labelled Portuguese lines. `material_of` joins the three and sets what may fail: an unreadable
 * meeting or transcript stops it, while `context_of` leaves out what it cannot read and carries
 * on. The note is cleaned in two passes, whiteboard blocks before colour tags, so tags inside a
 * dropped block are not examined.
 */
#include "enhance/texts.hpp"

#include "attendance/attendance.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"

namespace zel::enhance {

namespace {

// Changes A to Z alone ('S', 83, becomes 's', 115). Bytes of multi-byte UTF-8 characters lie
// outside that range and stay intact.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (auto& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return out;
}

// Pass 1: whiteboard blocks go, from their opening line to their closing one (or to the end).
std::string without_boards(std::string_view note) {
    std::string out;
    bool skipping = false;
    std::size_t start = 0;
    while (start < note.size()) {
        auto end = note.find('\n', start);
        // The line keeps its line feed, so kept lines are copied unchanged and `start` moves
        // forward on each turn. The note "a", "```lousa", "x", "```", "b" comes out as "a", "b".
        end = end == std::string_view::npos ? note.size() : end + 1;
        const auto line = note.substr(start, end - start);
        const auto content = lib::trim(line);
        if (skipping) {
            // The closing line ends the skipping but is itself dropped, since this branch appends
            // nothing.
            if (content == "```") skipping = false;
        } else if (content == "```lousa") {
            skipping = true;
        } else {
            out.append(line);
        }
        start = end;
    }
    return out;
}

// Whether the text between "<" and ">" is a colour tag: span, mark or u, opening or closing,
// with nothing after the name but a style.
bool colour_tag(std::string_view inner) {
    // One leading slash is taken off, so "/span" and "span" are judged by the same name test.
    if (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
    std::size_t name_end = inner.size();
    for (std::size_t i = 0; i < inner.size();) {
        // `next_char` moves `i` past the character it reads; `at` remembers where that character
        // began, so the name stops before the space.
        const std::size_t at = i;
        if (lib::utf8::is_space(lib::utf8::next_char(inner, i))) {
            name_end = at;
            break;
        }
    }
    const auto name = ascii_lower(inner.substr(0, name_end));
    // The whole name must match: "u" passes, while "ul" or "u/" does not and its tag stays in the
    // text.
    if (name != "span" && name != "mark" && name != "u") return false;
    const auto rest = ascii_lower(lib::trim(inner.substr(name_end)));
    // `rfind` from position 0 tests the beginning alone: `style="color:red"` passes, but a `class`
    // placed before the style keeps the tag as text.
    return rest.empty() || rest.rfind("style", 0) == 0;
}

// Pass 2: colour tags go; every other "<" stays as text.
std::string without_colour_tags(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto open = text.find('<', i);
        if (open == std::string_view::npos) break;
        out.append(text.substr(i, open - i));
        const auto close = text.find('>', open + 1);
        // A tag must close before another "<" opens. In "a < b <u>c</u>" the first "<" meets the
        // "<" of the tag first and stays as text; the two tags then go, leaving "a < b c".
        const auto next_open = text.find('<', open + 1);
        if (close != std::string_view::npos && (next_open == std::string_view::npos || next_open > close) &&
            colour_tag(text.substr(open + 1, close - open - 1))) {
            i = close + 1;
        } else {
            out += '<';
            // Steps over the "<" alone, so a real tag starting right after it is still found.
            i = open + 1;
        }
    }
    // Copies what follows the last "<" handled, or the whole text when there was none; `i` at the
    // very end gives an empty tail.
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

// `text` turns an item into the string to append. The separator depends on `out` having content,
// so empty items at the front bring none: "" and "a" give "a".
template <class Items, class Text>
std::string joined(const Items& items, std::string_view separator, Text text) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += separator;
        out += text(item);
    }
    return out;
}

// "Name (job title)", else "Name (role)", else the name alone.
std::string described(const domain::Person& person) {
    // A view into `person`, copied when the result is built. Presence decides between the two
    // fields: a job title that is there but blank still hides the role, and the name stands alone.
    std::string_view detail;
    if (person.job_title) detail = lib::trim(*person.job_title);
    else if (person.role) detail = lib::trim(*person.role);
    if (detail.empty()) return person.name;
    return person.name + " (" + std::string(detail) + ")";
}

// A "label: trimmed text" line when the text is present and not blank.
void about(std::string& out, std::string_view label, const std::optional<std::string>& text) {
    if (!text) return;
    const auto t = lib::trim(*text);
    if (!t.empty()) out.append(label).append(t).append("\n");
}

// Speaks of "this list", so it belongs straight after lines that name people; `context_of` adds it
// under that condition.
constexpr std::string_view names_paragraph =
    "Nomes: a transcrição é automática e erra a grafia de nomes, e as pessoas se chamam por apelido. Quem for "
    "desta lista aparece pelo nome como está aqui; quem for citado e não estiver nela fica como foi dito.\n";

} // namespace

std::string clean_note(std::string_view note) { return without_colour_tags(without_boards(note)); }

// Presence decides here too: a `speaker` that is set wins whatever it contains. The segment's text
// goes in as stored, untrimmed.
std::string transcript_line(const domain::TranscriptSegment& segment) {
    std::string who;
    if (segment.speaker) who = *segment.speaker;
    else if (segment.speaker_label) who = *segment.speaker_label;
    else who = segment.source == domain::SpeakerSource::Them ? "Participante" : "Eu";
    return who + ": " + segment.text;
}

storage::Result<std::string> transcript_of(storage::Store& store, const std::string& meeting_id) {
    // A meeting without segments gives an empty string, not an error, and `run` then counts the
    // transcript as blank.
    ZEL_TRY(auto segments, store.list_segments(meeting_id));
    return joined(segments, "\n", [](const domain::TranscriptSegment& s) { return transcript_line(s); });
}

std::string context_of(storage::Store& store, const std::string& meeting_id) {
    // 1.
    auto read = store.get_meeting(meeting_id);
    // A failed read and a missing meeting both end in an empty context; the caller cannot tell
    // them apart from this result.
    if (!read || !*read) return {};
    const auto& meeting = **read;
    std::string out;
    // 2.
    if (auto title = lib::trim(meeting.title); !title.empty()) out.append("Reunião: ").append(title).append("\n");
    // 3.
    bool sides = false;
    // Set when people are listed by side below; it decides whether the plain attendees are needed.
    if (auto project = store.meeting_project(meeting_id); project && *project) {
        const auto& p = **project;
        if (p.client) {
            out.append("Cliente: ").append(p.client->name).append("\n");
            about(out, "Sobre o cliente: ", p.client->context);
        }
        out.append("Projeto: ").append(p.title).append("\n");
        about(out, "Sobre o projeto: ", p.context);
        // Asked inside the project branch, so a meeting without a project falls back to its
        // attendees. The same happens when the read fails, as both lists then stay empty.
        auto presences = attendance::of(store, meeting_id);
        std::vector<std::string> internal, client;
        if (presences) {
            for (const auto& presence : *presences) {
                // People marked absent or inactive are left out, even if that empties a side.
                if (!presence.present || !presence.person.active) continue;
                (presence.person.side == domain::Side::Client ? client : internal).push_back(described(presence.person));
            }
        }
        const auto plain = [](const std::string& s) { return s; };
        if (!internal.empty()) out.append("Da Velmora, nesta reunião: ").append(joined(internal, ", ", plain)).append("\n");
        if (!client.empty()) out.append("Do cliente, nesta reunião: ").append(joined(client, ", ", plain)).append("\n");
        // One side with a name is enough to hold back the attendee list, so the same people are
        // not named twice.
        sides = !internal.empty() || !client.empty();
    }
    // 4.
    if (auto group = store.meeting_group(meeting_id); group && *group && (*group)->context &&
                                                       !lib::blank(*(*group)->context)) {
        out.append("Área: ").append((*group)->name).append("\n");
        about(out, "Sobre esta área: ", (*group)->context);
    }
    // 5-6.
    bool listed = sides;
    if (!sides && !meeting.attendees.empty()) {
        out.append("Participantes: ")
            .append(joined(meeting.attendees, ", ", [](const domain::Attendee& a) { return a.name; }))
            .append("\n");
        listed = true;
    }
    if (listed) out.append(names_paragraph);
    // 7.
    auto path = store.meeting_type_path(meeting_id);
    // Ends the text here when there is no type, which also guarantees that `chain.back()` below
    // has an element.
    if (!path || path->empty()) return out;
    const auto& chain = *path;
    out.append("\nTipo de reunião: ")
        .append(joined(chain, " \u203a ", [](const domain::MeetingType& t) { return t.name; }))
        .append("\n");
    // Gathered along the whole path, in its order, with blank ones left out; the practices and
    // sections further down come from the last type alone.
    std::vector<std::string> contexts;
    for (const auto& type : chain)
        if (auto c = lib::trim(type.context); !c.empty()) contexts.emplace_back(c);
    if (!contexts.empty())
        out.append("Sobre este tipo de reunião:\n")
            .append(joined(contexts, "\n\n", [](const std::string& s) { return s; }))
            .append("\n");
    const auto& own = chain.back();
    if (auto practices = lib::trim(own.best_practices); !practices.empty())
        out.append("Como é uma boa reunião deste tipo:\n").append(practices).append("\n");
    if (!own.sections.empty()) {
        out.append("Escreva a nota nestes tópicos, nesta ordem:\n");
        // Raised before use, so numbering starts at 1: "1. Title — instructions", or "1. Title"
        // when the instructions are blank.
        int n = 0;
        for (const auto& section : own.sections) {
            out.append(std::to_string(++n)).append(". ").append(lib::trim(section.title));
            if (auto instructions = lib::trim(section.instructions); !instructions.empty())
                out.append(" \u2014 ").append(instructions);
            out.append("\n");
        }
        out.append("Se a reunião não tratou de um destes tópicos, omita-o em vez de inventar.\n");
    }
    return out;
}

// Checks existence itself because `context_of` would hide a missing meeting behind an empty
// string. The meeting is read twice, here and inside `context_of`.
agents::AgentResult<Material> material_of(storage::Store& store, const std::string& meeting_id) {
    ZEL_TRY(auto meeting, store.get_meeting(meeting_id));
    if (!meeting) return agents::AgentError(storage::StorageError::NotFound);
    Material material;
    material.notes = clean_note(meeting->shared_notes);
    // A transcript that cannot be read stops the whole material, so the AI is not sent a meeting
    // with its speech silently missing.
    ZEL_TRY(material.transcript, transcript_of(store, meeting_id));
    material.context = context_of(store, meeting_id);
    return material;
}

} // namespace zel::enhance
