// The transcription session of a recording.
#include "transcription/upkeep.hpp"

#include "lib/channel.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/uuid.hpp"
#include "sessions/sessions.hpp"
#include "storage/store.hpp"

namespace zel::transcription {

using boost::asio::awaitable;

namespace {

inline constexpr const char* session_channel = "mixed";

awaitable<void> keep_session(lib::AppHandle app, std::string session_id, std::string meeting_id,
                             lib::Receiver<char> stop_signal) {
    lib::Ending ending(app.runtime().root_stop());
    for (;;) {
        // A fresh 30 s from the previous point; the timer's sender goes when it fires.
        auto [tick_tx, tick] = lib::channel<char>(1);
        app.runtime().call_after(app.runtime().executor(), session_point_interval,
                        [tx = std::move(tick_tx)]() mutable { (void)tx.try_send(char{}); tx = {}; });
        co_await lib::ready_any(tick, stop_signal, ending.receiver());
        if (stop_signal.ready() || app.stopping()) break;
        // The point reads the meeting's title from the store: on the blocking pool.
        co_await lib::run_blocking([&] { sessions::report(app, session_id, meeting_id, false); });
    }
    if (app.stopping()) co_return; // the start-up sweep closes it next time
    co_await lib::run_blocking([&] { sessions::end_session(app, session_id, meeting_id); });
}

} // namespace

lib::Sender<char> spawn_session(const lib::AppHandle& app, const std::string& meeting_id) {
    auto [tx, rx] = lib::channel<char>(1);
    auto session_id = lib::new_uuid();
    if (auto store = app.try_state<storage::Store>()) {
        auto opened = store->open_stt_session(session_id, meeting_id, session_channel, app.clock().now_ms());
        if (!opened)
            log::warn("transcription", "sessão de transcrição sem registro local",
                      {{"error", storage::text(opened.error())}});
    }
    sessions::report(app, session_id, meeting_id, false);
    app.spawn([app, session_id, meeting_id, rx = std::move(rx)]() mutable {
        return keep_session(app, session_id, meeting_id, std::move(rx));
    });
    return std::move(tx);
}

} // namespace zel::transcription
