#include "catalogo/recap.hpp"

#include "catalogo/common.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"

namespace zel::recap {

namespace {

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
        end = end == std::string_view::npos ? note.size() : end + 1;
        const auto line = note.substr(start, end - start);
        const auto content = lib::trim(line);
        if (skipping) {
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
    if (!inner.empty() && inner.front() == '/') inner.remove_prefix(1);
    std::size_t name_end = inner.size();
    for (std::size_t i = 0; i < inner.size();) {
        const std::size_t at = i;
        if (lib::utf8::is_space(lib::utf8::next_char(inner, i))) {
            name_end = at;
            break;
        }
    }
    const auto name = ascii_lower(inner.substr(0, name_end));
    if (name != "span" && name != "mark" && name != "u") return false;
    const auto rest = ascii_lower(lib::trim(inner.substr(name_end)));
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
        const auto next_open = text.find('<', open + 1);
        if (close != std::string_view::npos && (next_open == std::string_view::npos || next_open > close) &&
            colour_tag(text.substr(open + 1, close - open - 1))) {
            i = close + 1;
        } else {
            out += '<';
            i = open + 1;
        }
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

} // namespace

std::string clean_note(std::string_view note) { return without_colour_tags(without_boards(note)); }

std::string transcript_of(const std::vector<domain::TranscriptSegment>& segments) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        if (i) out += '\n';
        if (s.speaker) {
            out += *s.speaker;
        } else if (s.speaker_label) {
            out += *s.speaker_label;
        } else {
            out += s.source == domain::SpeakerSource::Them ? "Participante" : "Eu";
        }
        out += ": ";
        out += s.text;
    }
    return out;
}

storage::Result<std::optional<Origem>> origem(storage::Store& store, const domain::Meeting& meeting) {
    // 1. The previous meeting of the same kind.
    ZEL_TRY(auto previous, store.previous_meeting(meeting.id));
    if (!previous) return std::optional<Origem>();
    Origem source{std::move(*previous), {}, {}};
    // 2. Its shared note, cleaned, else its enhanced notes.
    source.notes = lib::blank(source.meeting.shared_notes) ? source.meeting.enhanced_notes
                                                          : clean_note(source.meeting.shared_notes);
    // 3. Its transcript.
    ZEL_TRY(auto segments, store.list_segments(source.meeting.id));
    source.transcript = transcript_of(segments);
    // 4. Nothing to write from: no source.
    if (lib::blank(source.notes) && lib::blank(source.transcript)) return std::optional<Origem>();
    return std::optional<Origem>(std::move(source));
}

storage::Result<std::optional<storage::Recap>> guardado(storage::Store& store, const domain::Meeting& meeting) {
    ZEL_TRY(auto stored, store.get_recap(meeting.id));
    if (stored && stored->basis && *stored->basis != storage::RecapBasis::of(meeting))
        return std::optional<storage::Recap>();
    return stored;
}

storage::Result<std::optional<Preview>> preview(storage::Store& store, const std::string& meeting_id,
                                                std::int64_t now_ms) {
    ZEL_TRY(auto meeting, store.get_meeting(meeting_id));
    if (!meeting) return std::optional<Preview>();
    ZEL_TRY(auto source, origem(store, *meeting));
    if (!source) return std::optional<Preview>();
    ZEL_TRY(auto ready, guardado(store, *meeting));
    if (!ready && now_ms - meeting->started_at_ms > recap_window_ms) return std::optional<Preview>();
    const auto& from = source->meeting;
    return std::optional<Preview>(Preview{from.id, from.title, from.started_at_ms, std::move(ready)});
}

} // namespace zel::recap

namespace zel::catalogo {

using boost::asio::awaitable;

awaitable<lib::Outcome<std::optional<recap::Preview>>> meeting_recap_preview(storage::Store& store,
                                                                           std::string meeting_id) {
    const auto now = lib::clock().now_ms();
    auto shown = co_await lib::run_blocking([&] { return recap::preview(store, meeting_id, now); });
    co_return answered("meeting_recap_preview", std::move(shown));
}

awaitable<lib::Outcome<void>> check_recap_item(lib::AppHandle app, RecapTickArgs tick) {
    // 1. The stored recap, ticked in one transaction (a tick from the room may land meanwhile).
    auto& store = app.state<storage::Store>();
    auto ticked =
        co_await lib::run_blocking([&] { return store.check_recap_item(tick.meeting_id, tick.text, tick.done); });
    if (!ticked) co_return lib::fail(meetings::to_ui("check_recap_item", ticked.error()));
    // 2. The other participants, whether or not an item matched.
    lib::Json message = lib::Json::object();
    message["done"] = tick.done;
    message["text"] = std::move(tick.text);
    message["type"] = "recap_check";
    (void)meetings::para_a_sala_de(app, tick.meeting_id, message);
    co_return lib::Outcome<void>{};
}

} // namespace zel::catalogo
