#include "catalogo/recap.hpp"

#include "catalogo/common.hpp"
#include "domain/json/strict.hpp"
#include "enhance/texts.hpp"
#include "lib/clock.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"

namespace zel::recap {

storage::Result<std::optional<Origem>> origem(storage::Store& store, const domain::Meeting& meeting) {
    // 1. The previous meeting of the same kind.
    auto previous = store.previous_meeting(meeting.id);
    if (!previous) return previous.error();
    if (!*previous) return std::optional<Origem>();
    Origem source{std::move(**previous), {}, {}};
    // 2. Its shared note, cleaned, else its enhanced notes.
    source.notes = lib::blank(source.meeting.shared_notes) ? source.meeting.enhanced_notes
                                                          : enhance::clean_note(source.meeting.shared_notes);
    // 3. Its transcript.
    ZEL_TRY(source.transcript, enhance::transcript_of(store, source.meeting.id));
    // 4. Nothing to write from: no source.
    if (lib::blank(source.notes) && lib::blank(source.transcript)) return std::optional<Origem>();
    return std::optional<Origem>(std::move(source));
}

storage::Result<std::optional<storage::Recap>> guardado(storage::Store& store, const domain::Meeting& meeting) {
    auto stored = store.get_recap(meeting.id);
    if (!stored) return stored.error();
    if (*stored && (*stored)->basis && *(*stored)->basis != storage::RecapBasis::of(meeting))
        return std::optional<storage::Recap>();
    return stored;
}

storage::Result<std::optional<Preview>> preview(storage::Store& store, const std::string& meeting_id,
                                                std::int64_t now_ms) {
    auto meeting = store.get_meeting(meeting_id);
    if (!meeting) return meeting.error();
    if (!*meeting) return std::optional<Preview>();
    auto source = origem(store, **meeting);
    if (!source) return source.error();
    if (!*source) return std::optional<Preview>();
    auto ready = guardado(store, **meeting);
    if (!ready) return ready.error();
    if (!*ready && now_ms - (*meeting)->started_at_ms > recap_window_ms) return std::optional<Preview>();
    const auto& from = (*source)->meeting;
    return std::optional<Preview>(Preview{from.id, from.title, from.started_at_ms, std::move(*ready)});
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

awaitable<lib::Outcome<void>> check_recap_item(lib::AppHandle app, std::string meeting_id, std::string text,
                                               bool done) {
    // 1. The stored recap, ticked in one transaction (a tick from the room may land meanwhile).
    auto& store = app.state<storage::Store>();
    auto ticked = co_await lib::run_blocking([&] { return store.check_recap_item(meeting_id, text, done); });
    if (!ticked) co_return lib::fail(meetings::to_ui("check_recap_item", ticked.error()));
    // 2. The other participants, whether or not an item matched.
    lib::Json message = lib::Json::object();
    message["done"] = done;
    message["text"] = std::move(text);
    message["type"] = "recap_check";
    (void)meetings::para_a_sala_de(app, meeting_id, message);
    co_return lib::Outcome<void>{};
}

} // namespace zel::catalogo
