#include "live/seams.hpp"

namespace zel::live {

namespace asio = boost::asio;

asio::awaitable<SyncOutcome> enviar(lib::AppHandle app, std::string meeting_id) {
    auto hooks = app.try_state<SyncHooks>();
    if (!hooks || !hooks->upload) co_return SyncOutcome{};
    co_return co_await hooks->upload(app, std::move(meeting_id));
}

asio::awaitable<SyncOutcome> varrer_apagadas(lib::AppHandle app) {
    auto hooks = app.try_state<SyncHooks>();
    if (!hooks || !hooks->sweep) co_return SyncOutcome{};
    co_return co_await hooks->sweep(app);
}

asio::awaitable<SyncOutcome> sync_meeting_with_room(lib::AppHandle app, std::string meeting_id) {
    auto hooks = app.try_state<SyncHooks>();
    if (!hooks || !hooks->sync_meeting) co_return SyncOutcome{};
    co_return co_await hooks->sync_meeting(app, std::move(meeting_id));
}

bool copilot_roda(const lib::AppHandle&, const std::string&) { return false; }

} // namespace zel::live
