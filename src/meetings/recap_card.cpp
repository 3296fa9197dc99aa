/*
 * Serves the recap card by handing previews and recaps to the shared recap functions and shaping
 * or logging their outcome. A tick is written to the store first and then announced to the
 * meeting's room, so a failed store step ends the command before anything is sent.
 */
#include "meetings/recap_card.hpp"

#include "meetings/common.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

namespace zel::meetings {

using boost::asio::awaitable;

awaitable<lib::Outcome<std::optional<meetings::RecapPreview>>> meeting_recap_preview(storage::Store& store,
                                                                           std::string meeting_id) {
    // With no stored recap, the preview is empty once this instant is more than 604800000 ms past
    // the meeting's start: at exactly 604800000 it can still be offered, at 604800001 it cannot.
    const auto now = store.now_ms();
    auto shown = co_await lib::run_blocking([&] { return meetings::recap_preview(store, meeting_id, now); });
    co_return answered("meeting_recap_preview", std::move(shown));
}

awaitable<agents::AgentResult<std::optional<storage::Recap>>> meeting_recap(lib::AppHandle app, std::string meeting_id) {
    auto outcome = co_await recap_of(std::move(app), std::move(meeting_id));
    if (!outcome) log::warn("recap", "não deu para montar o recap", {{"error", outcome.error().message()}});
    co_return outcome;
}

awaitable<lib::Outcome<void>> check_recap_item(lib::AppHandle app, RecapTickArgs tick) {
    // 1. The stored recap, ticked in one transaction (a tick from the room may land meanwhile).
    auto& store = app.state<storage::Store>();
    auto store_step = [&] { return store.check_recap_item(tick.meeting_id, tick.text, tick.done); };
    ZEL_CO_CHECK(meetings::answered("check_recap_item", co_await lib::run_blocking(store_step)));
    // 2. The other participants, whether or not an item matched.
    lib::Json message = lib::Json::object();
    message["done"] = tick.done;
    // The text is moved only now, after the store step that borrowed it has finished; meeting_id
    // must stay intact for the send below.
    message["text"] = std::move(tick.text);
    message["type"] = "recap_check";
    (void)meetings::send_to_room(app, tick.meeting_id, message);
    co_return lib::Outcome<void>{};
}

} // namespace zel::meetings
