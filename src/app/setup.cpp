#include "app/setup.hpp"

#include "auth/session.hpp"
#include "audio/monitor.hpp"
#include "call/start_watch.hpp"
#include "call/end_watch.hpp"
#include "config/app_config.hpp"
#include "copilot/copilot.hpp"
#include "dictation/dictation.hpp"
#include "cleanup/cleanup.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "live/live.hpp"
#include "meetings/base/open_rooms.hpp"
#include "shared_note/shared_note.hpp"
#include "notifications/notifications.hpp"
#include "overlay/overlay.hpp"
#include "overlay/watcher.hpp"
#include "plugins/engine_processes.hpp"
#include "plugins/ai.hpp"
#include "boards/live.hpp"
#include "sessions/sessions.hpp"
#include "storage/store.hpp"
#include "sync/hooks.hpp"
#include "sync/loop.hpp"
#include "transcription/hooks.hpp"
#include "transcription/recording.hpp"
#include "viewer/viewer.hpp"

#include <exception>

namespace zel::app {

std::optional<std::string> setup(const lib::AppHandle& app) { return setup_in(app, config::app_data_dir()); }

// The order below is the order of start-up; each subsystem registers its state objects at
// its own numbered step. Steps whose subsystem does not exist yet are kept as markers.
std::optional<std::string> setup_in(const lib::AppHandle& app, const std::optional<std::filesystem::path>& data_dir) {
    // 1. The signed-in session's state (keychain, in-memory copy, refresh lock) and its
    //    identity tokens for every backend request.
    auth::install(app);

    // 2. The application data directory.
    if (!data_dir) return std::string("diretório de dados do aplicativo indisponível");

    // 3-4. The store, created and brought up to date, on the application's clock; then
    //      registered.
    auto store = storage::Store::open(*data_dir, app.clock_ptr());
    // By hand: the start-up step answers the store's sentence as the reason it stopped.
    if (!store) return std::string(storage::text(store.error()));
    app.manage(*store);

    // 5. Clean-up of an older installation's leftovers (when there are any: a task of the
    //    application, on the blocking pool).
    try {
        cleanup::start_in_background(app, *data_dir);
    } catch (const std::exception& e) {
        return std::string("não deu para começar a limpeza: ") + e.what();
    }
    // 6. The level monitor, stopped.
    app.manage(std::make_shared<audio::AudioMonitor>());
    // 7. The live recording's slot, empty.
    app.states().emplace<transcription::Live>();
    // 8. The dictation state, idle.
    app.manage(std::make_shared<dictation::Dictation>());
    // 9. overlay::Watcher; the window shell's events re-sync the floating windows through it.
    auto& watcher = overlay::register_watcher(app);
    watcher.set_recording_source([live = app.states().ensure<transcription::Live>()] { return live->state().recording; });
    // 10. "buddy.enabled" → overlay::Watcher::mascot_enabled (unreadable: on)
    auto mascot_setting = (*store)->get_setting("buddy.enabled");
    watcher.mascot_enabled = overlay::enabled_by_setting(mascot_setting ? *mascot_setting : std::nullopt);
    // 11. the invitation window
    overlay::create_invitation(app);
    // 12. native notifications (registers notifications::ResponseQueue), on when the session has a
    //     notification service
    notifications::start(app);
    // 13. copilot::Copilot, which a recording binds, unbinds and feeds through its hooks
    app.manage(std::make_shared<copilot::Copilot>());
    app.manage(std::make_shared<transcription::CopilotHooks>(transcription::CopilotHooks{
        .copilot_started = [](const lib::AppHandle& a, const std::string& meeting_id) { copilot::start(a, meeting_id); },
        .copilot_stopped = [](const lib::AppHandle& a) { copilot::stop(a); },
        .heard_line = [](const lib::AppHandle& a, const std::string& meeting_id, const std::string& label,
                         std::int64_t at_ms, const std::string& text) { copilot::hear(a, meeting_id, label, at_ms, text); }}));
    // 14. The still-going watch: no watch, no question.
    app.states().emplace<call::end_watch::EndWatch>();
    // 15. The ongoing call announcement, empty.
    app.states().emplace<call::start_watch::Announcement>();
    // 16. The call watcher, a round 2 seconds after the previous one.
    app.spawn([app] { return call::start_watch::watch(app); });
    // 17. live::Rooms
    app.states().emplace<live::Rooms>();
    // 18. live::JoinGate
    app.states().emplace<live::JoinGate>();
    // 19. live::AudioRooms
    app.states().emplace<live::AudioRooms>();
    // 20. shared_note::FollowState; sync asks through its hooks which meeting is recorded (the room
    //     socket the recording registered), stops that recording, and ends a note watch.
    auto note_follow = app.states().emplace<shared_note::FollowState>();
    auto open_rooms = app.states().ensure<meetings::OpenRooms>();
    app.manage(std::make_shared<sync::Hooks>(sync::Hooks{
        .recording = [open_rooms]() -> std::optional<std::string> {
            auto recording = open_rooms->of(meetings::Holder::Recording);
            if (!recording) return std::nullopt;
            return recording->meeting_id;
        },
        .stop_recording =
            [open_rooms](const lib::AppHandle&) {
                auto recording = open_rooms->of(meetings::Holder::Recording);
                if (!recording) return;
                if (auto stop = open_rooms->recording_stop(recording->meeting_id)) stop();
            },
        .drop_note = [note_follow](const std::string& meeting_id) { return note_follow->drop_meeting(meeting_id); }}));
    // 21. shared_note::OpenNoteScreen, which the heartbeat reads for `noteOpen`
    app.states().emplace<shared_note::OpenNoteScreen>();
    app.states().ensure<live::Rooms>()->set_note_screen_open(&shared_note::note_screen_open);
    // 22. minutes::EditState
    // 23. boards::LiveBoards (no room open, the room counter at 0)
    app.states().emplace<boards::LiveBoards>();
    // 24. viewer::Viewer (no viewer, counter at 0); the main window's moves,
    //     resizes and close requests, and the viewers' destruction, reach it through the hooks.
    viewer::register_state(app);
    //     The plug-ins' AI sessions (none running); a load of the main page and the program's
    //     end stop them through the shell's hook.
    plugins::ai::register_state(app);
    plugins::engine_processes::register_state(app);
    // 25. transcription sessions the previous run left open: closed and reported
    sessions::close_orphans(app);
    // 26. the sync loop, every 30 seconds
    sync::start(app);
    // 27. the main window's event handler (attached by the window shell)
    // 28. done
    return std::nullopt;
}

} // namespace zel::app
