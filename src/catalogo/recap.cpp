#include "catalogo/recap.hpp"

#include "catalogo/common.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

namespace zel::catalogo {

using boost::asio::awaitable;

awaitable<lib::Outcome<std::optional<recap::Preview>>> meeting_recap_preview(storage::Store& store,
                                                                           std::string meeting_id) {
    const auto now = store.now_ms();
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
