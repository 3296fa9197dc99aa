#include "meetings/recap.hpp"

#include "agents/stream.hpp"
#include "domain/json/strict.hpp"
#include "enhance/texts.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "meetings/base/common.hpp"
#include "transcription/recording.hpp"
#include "storage/store.hpp"

#include <chrono>
#include <cstdio>
#include <set>

namespace zel::meetings {

namespace {

using boost::asio::awaitable;
using agents::AgentError;
using agents::AgentResult;

// How much of an unreadable answer the warning shows.
constexpr std::size_t logged_chars = 400;

// Days since 1970-01-01 to a proleptic Gregorian (year, month, day).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

bool has_repeated_key(const json::Value& object) {
    std::set<std::string_view> seen;
    for (const auto& [key, value] : object.items())
        if (!seen.insert(key).second) return true;
    return false;
}

// A recording is running with a room socket: a participant may be writing this recap too.
bool in_a_room(const lib::AppHandle& app) {
    auto live = app.try_state<transcription::Live>();
    return live && live->note_sender().has_value();
}

// Reads the answer's events: the pieces add up, a "done" with text replaces them, and any
// "done" ends the answer; an "error" event fails with its code.
awaitable<AgentResult<std::string>> collect(agents::Events& events) {
    std::string text;
    for (;;) {
        ZEL_CO_TRY(auto event, co_await events.next());
        if (!event) break;
        if (const auto* delta = std::get_if<agents::Delta>(&*event)) {
            text += delta->text;
        } else if (const auto* done = std::get_if<agents::Done>(&*event)) {
            if (!done->text.empty()) text = done->text;
            break;
        } else if (const auto* error = std::get_if<agents::Error>(&*event)) {
            co_return AgentError::Server{error->code};
        }
    }
    co_return text;
}

storage::Recap recap_from(const domain::Meeting& meeting, const std::string& source_id, RecapText written,
                          std::int64_t now_ms) {
    storage::Recap recap{meeting.id, source_id, std::move(written.summary), {}, now_ms,
                         storage::RecapBasis::of(meeting)};
    for (auto& entry : written.pending) {
        if (recap.items.size() == recap_max_items) break;
        if (lib::blank(entry.text)) continue;
        recap.items.push_back({std::move(entry.text), entry.owner.value_or(""), false});
    }
    return recap;
}

} // namespace

storage::Result<std::optional<RecapSource>> recap_source(storage::Store& store, const domain::Meeting& meeting) {
    // 1. The previous meeting of the same kind.
    ZEL_TRY(auto previous, store.previous_meeting(meeting.id));
    if (!previous) return std::optional<RecapSource>();
    RecapSource source{std::move(*previous), {}, {}};
    // 2. Its shared note, cleaned, else its enhanced notes.
    source.notes = lib::blank(source.meeting.shared_notes) ? source.meeting.enhanced_notes
                                                          : enhance::clean_note(source.meeting.shared_notes);
    // 3. Its transcript.
    ZEL_TRY(source.transcript, enhance::transcript_of(store, source.meeting.id));
    // 4. Nothing to write from: no source.
    if (lib::blank(source.notes) && lib::blank(source.transcript)) return std::optional<RecapSource>();
    return std::optional<RecapSource>(std::move(source));
}

storage::Result<std::optional<storage::Recap>> stored_recap(storage::Store& store, const domain::Meeting& meeting) {
    ZEL_TRY(auto stored, store.get_recap(meeting.id));
    if (stored && stored->basis && *stored->basis != storage::RecapBasis::of(meeting))
        return std::optional<storage::Recap>();
    return stored;
}

storage::Result<std::optional<RecapPreview>> recap_preview(storage::Store& store, const std::string& meeting_id,
                                                std::int64_t now_ms) {
    ZEL_TRY(auto meeting, store.get_meeting(meeting_id));
    if (!meeting) return std::optional<RecapPreview>();
    ZEL_TRY(auto source, recap_source(store, *meeting));
    if (!source) return std::optional<RecapPreview>();
    ZEL_TRY(auto ready, stored_recap(store, *meeting));
    if (!ready && now_ms - meeting->started_at_ms > recap_window_ms) return std::optional<RecapPreview>();
    const auto& from = source->meeting;
    return std::optional<RecapPreview>(RecapPreview{from.id, from.title, from.started_at_ms, std::move(ready)});
}

std::string recap_date(std::int64_t ms_since_epoch) {
    // Floor division, so an instant before 1970 falls on its own day.
    constexpr std::int64_t day_ms = 86'400'000;
    std::int64_t days = ms_since_epoch / day_ms;
    if (ms_since_epoch % day_ms < 0) --days;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civil_from_days(days, year, month, day);
    char out[40];
    const char* sign = year < 0 ? "-" : "";
    const long long magnitude = year < 0 ? -static_cast<long long>(year) : static_cast<long long>(year);
    std::snprintf(out, sizeof out, "%s%04lld-%02u-%02u", sign, magnitude, month, day);
    return out;
}

std::optional<RecapText> read_recap(std::string_view answer) {
    const auto open = answer.find('{');
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = answer.rfind('}');
    if (close == std::string_view::npos || close < open) return std::nullopt;
    // One object with only white space after it (the parser refuses anything else).
    auto doc = json::parse(answer.substr(open, close - open + 1));
    if (!doc || !doc->is_object() || has_repeated_key(*doc)) return std::nullopt;
    if (const auto* pending = json::find(*doc, "pending"); pending && pending->is_array())
        for (const auto& entry : *pending)
            if (!entry.is_object()) return std::nullopt;
    auto written = json::from_value<RecapText>(*doc);
    if (!written) return std::nullopt;
    return std::move(*written);
}

awaitable<AgentResult<std::optional<storage::Recap>>> recap_of(lib::AppHandle app, std::string meeting_id) {
    using Answer = std::optional<storage::Recap>;
    auto& store = app.state<storage::Store>();
    // 1. The meeting.
    ZEL_CO_TRY(auto meeting, co_await lib::run_blocking([&] { return store.get_meeting(meeting_id); }));
    if (!meeting) co_return Answer();
    // 2. A stored recap that still fits.
    ZEL_CO_TRY(auto stored, co_await lib::run_blocking([&] { return stored_recap(store, *meeting); }));
    if (stored) co_return stored;
    // 3. Too old for a new one.
    if (app.clock().now_ms() - meeting->started_at_ms > recap_window_ms) co_return Answer();
    // 4. In a room, another participant may be writing it: give their recap a moment to arrive.
    if (in_a_room(app)) {
        co_await lib::sleep_for(recap_room_grace);
        ZEL_CO_TRY(auto arrived, co_await lib::run_blocking([&] { return stored_recap(store, *meeting); }));
        if (arrived) co_return arrived;
    }
    // 5-6. What to write from, and the context of the source.
    ZEL_CO_TRY(auto source, co_await lib::run_blocking([&] { return recap_source(store, *meeting); }));
    if (!source) co_return Answer();
    auto context = co_await lib::run_blocking([&] { return enhance::context_of(store, source->meeting.id); });
    // 7-8. The request, for the meeting being recapped.
    lib::Json body = lib::Json::object();
    body["context"] = std::move(context);
    body["notes"] = std::move(source->notes);
    body["title"] = source->meeting.title;
    body["transcript"] = std::move(source->transcript);
    body["when"] = recap_date(source->meeting.started_at_ms);
    ZEL_CO_TRY(auto events, co_await agents::stream_for_meeting(app, "/meetings/recap", meeting_id, std::move(body)));
    // 9-10. The answer.
    ZEL_CO_TRY(auto text, co_await collect(events));
    auto written = read_recap(text);
    if (!written) {
        log::warn("recap", "recap veio num formato ilegível",
                  {{"reuniao", meeting_id},
                   {"bruto", std::string(agents::first_chars(text, logged_chars))},
                   {"tamanho", text.size()}});
        co_return AgentError::Server{"ai_bad_stream"};
    }
    // 11-13. The recap, stored whole.
    auto recap = recap_from(*meeting, source->meeting.id, std::move(*written), app.clock().now_ms());
    ZEL_CO_CHECK(co_await lib::run_blocking([&] { return store.save_recap(recap); }));
    // 14. The other participants; whether it reached them changes nothing here.
    lib::Json message = lib::Json::object();
    message["data"] = json::to_text(recap);
    message["type"] = "recap";
    (void)meetings::send_to_room(app, meeting_id, message);
    co_return Answer(std::move(recap));
}

} // namespace zel::meetings
