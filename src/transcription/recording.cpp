// The live recording's slot, its start and its stop.
#include "transcription/recording.hpp"

#include "audio/capture.hpp"
#include "audio/monitor.hpp"
#include "audio/settings.hpp"
#include "call/end_watch.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "live/live.hpp"
#include "meetings/base/open_rooms.hpp"
#include "shared_note/shared_note.hpp"
#include "transcription/events.hpp"
#include "overlay/overlay.hpp"
#include "transcription/forward.hpp"
#include "transcription/hooks.hpp"
#include "transcription/upkeep.hpp"
#include "storage/store.hpp"
#include "transcription/base/hints.hpp"
#include "transcription/base/mix.hpp"
#include "transcription/base/bridge.hpp"

#include <chrono>
#include <vector>

namespace zel::transcription {

using boost::asio::awaitable;
using namespace std::chrono_literals;

// What a running recording holds. Members are destroyed in reverse order of declaration, so
// they are declared here in the reverse of the order in which a dropped recording releases
// them: the captures first, then the session upkeep's stop signal, the heartbeat interest,
// the bridge's text input and the room registration, the forwarder.
struct LiveRecording {
    std::uint64_t number = 0;
    std::int64_t clock_origin_ms = 0;
    bool system_audio = false;
    meetings::OpenRooms::Entry room_entry;     // how the loss of the room finds this recording
    std::optional<stt::TextSender> note_sender; // the bridge's text input
    std::optional<live::RoomInterest> interest; // the heartbeat interest
    std::vector<lib::Sender<char>> stop_signals;
    std::vector<audio::Capture> captures; // microphone first, then the system audio
    std::string meeting_id;
};

namespace {

std::atomic<std::uint64_t> next_number{1};

// The failure log and the interface never see the room's address or token: only codes.
constexpr std::chrono::milliseconds attempt_pause = 2s;
constexpr int connect_attempts = 3;
constexpr std::uint32_t lowest_rate = 50; // one 20 ms frame holds at least one sample

audio::AudioSettings audio_settings(const lib::AppHandle& app) {
    auto store = app.try_state<storage::Store>();
    if (!store) return {};
    auto stored = store->get_setting(audio::settings_key);
    if (!stored) return {};
    return audio::parse_settings(*stored);
}

std::int64_t last_segment_at(const lib::AppHandle& app, const std::string& meeting_id) {
    auto store = app.try_state<storage::Store>();
    if (!store) return 0;
    auto at = store->last_segment_at(meeting_id);
    return at ? *at : 0;
}

// Three attempts, 2 s apart. A room that announces a rate no frame can be made at is a room
// that cannot be used: it is not asked again.
awaitable<zel::Result<stt::Connection, LiveError>> connect_to_room(const live::JoinedRoom& joined) {
    for (int attempt = 1; attempt <= connect_attempts; ++attempt) {
        auto conn = co_await stt::connect_zel(joined.audio_url, joined.audio_token, true);
        if (conn) co_return std::move(*conn);
        log::warn("transcription", "a sala de transcrição não abriu",
                  {{"tentativa", attempt}, {"codigo", conn.error().code()}});
        if (conn.error().refused_rate != 0) co_return LiveError{LiveError::Rate{conn.error().refused_rate}};
        if (attempt < connect_attempts) co_await lib::sleep_for(attempt_pause);
    }
    co_return LiveError{LiveError::Room{}};
}

} // namespace

std::string_view LiveError::code() const {
    struct Code {
        std::string_view operator()(const Locked&) const { return "live_locked"; }
        std::string_view operator()(const Room&) const { return "live_room"; }
        std::string_view operator()(const audio::AudioError& e) const { return e.code(); }
        std::string_view operator()(const Rate&) const { return "live_room"; }
    };
    return std::visit(Code{}, why);
}

std::string LiveError::text() const {
    struct Text {
        std::string operator()(const Locked&) const { return "não deu para acessar o estado da transcrição"; }
        std::string operator()(const Room&) const { return "a sala de transcrição não conectou"; }
        std::string operator()(const audio::AudioError& e) const { return std::string(e.text()); }
        std::string operator()(const Rate&) const { return "a sala de transcrição não conectou"; }
    };
    return std::visit(Text{}, why);
}

Live::Live() = default;
Live::~Live() = default;

LiveState Live::state() const {
    std::lock_guard lock(mutex_);
    if (!slot_) return idle_state();
    return LiveState{true, slot_->meeting_id, slot_->clock_origin_ms, slot_->system_audio};
}

std::optional<stt::TextSender> Live::note_sender() const {
    std::lock_guard lock(mutex_);
    if (!slot_) return std::nullopt;
    return slot_->note_sender;
}

bool Live::is_recording(const std::string& meeting_id, std::uint64_t number) const {
    std::lock_guard lock(mutex_);
    return slot_ && slot_->meeting_id == meeting_id && slot_->number == number;
}

std::optional<std::string> Live::drop() {
    std::lock_guard lock(mutex_);
    if (!slot_) return std::nullopt;
    auto meeting_id = slot_->meeting_id;
    slot_.reset();
    return meeting_id;
}

void Live::put(std::unique_ptr<LiveRecording> recording) {
    std::lock_guard lock(mutex_);
    slot_ = std::move(recording);
}

std::uint64_t next_recording_number() { return next_number.fetch_add(1); }

LiveState idle_state() { return LiveState{}; }

bool is_recording(const lib::AppHandle& app, const std::string& meeting_id, std::uint64_t number) {
    auto live = app.try_state<Live>();
    return live && live->is_recording(meeting_id, number);
}

awaitable<zel::Result<LiveState, LiveError>> start(lib::AppHandle app, std::string meeting_id,
                                                   std::optional<std::string> language) {
    auto& slot = *app.states().ensure<Live>();

    // 1. A running recording gives way.
    auto replaced = slot.drop();
    if (replaced) log::info("transcription", "transcrição anterior encerrada para dar lugar à nova");
    // A start that replaced a recording and then fails must not leave the interface showing
    // the old one, nor the old room's audio claimed.
    auto failed = [&](LiveError error) -> zel::Result<LiveState, LiveError> {
        if (replaced) {
            if (*replaced != meeting_id) live::audio_left(app, *replaced);
            lib::emit(app, transcription_state, idle_state());
        }
        return error;
    };

    // 2–4. Hints, audio settings, the clock origin.
    auto hints = co_await lib::run_blocking([&] { return Hints::for_meeting(app, meeting_id, language); });
    auto settings = co_await lib::run_blocking([&] { return audio_settings(app); });
    auto last_at = co_await lib::run_blocking([&] { return last_segment_at(app, meeting_id); });
    const std::int64_t clock_origin = app.clock().now_ms() - last_at;

    // 5–7. The room.
    auto joined = co_await live::join_room(app, meeting_id, live::JoinMode::Recording);
    shared_note::stop_following(app);
    if (!joined) {
        live::audio_left(app, meeting_id);
        co_return failed(LiveError{LiveError::Room{}});
    }

    // 8. The socket.
    auto conn = co_await connect_to_room(*joined);
    if (!conn) {
        live::audio_left(app, meeting_id);
        co_return failed(conn.error());
    }
    // 10. The room's rate: below 50 Hz a 20 ms frame holds no sample (the socket refuses such
    // a room already; this keeps the mixer safe whatever the socket lets through).
    const std::uint32_t rate = conn->sample_rate;
    if (rate < lowest_rate) {
        live::audio_left(app, meeting_id);
        co_return failed(LiveError{LiveError::Rate{rate}});
    }

    // 9. The heartbeat interest.
    auto interest = live::register_interest(app, *joined, live::Role::Recording, meeting_id);

    // 11–12. The bridge.
    auto bridge = std::make_shared<Bridge>();
    (void)bridge->retarget(conn->audio, conn->text);
    auto inputs = start_bridge(app, bridge);
    conn->audio.reset(); // the bridge holds the socket's senders from here
    conn->text.reset();

    // 13. The hints, first on the socket.
    auto hints_text = hints.message();
    const bool queued = co_await inputs.text.send(hints_text);
    if (!queued) log::warn("transcription", "a sala fechou antes de receber as pistas do modelo");

    // 14. The mixer.
    auto mixer = mix::spawn(app, rate, inputs.audio);
    inputs.audio = {};
    if (!mixer) {
        live::audio_left(app, meeting_id);
        co_return failed(LiveError{LiveError::Rate{rate}});
    }

    // 15. The level monitor lets the devices go.
    if (auto monitor = app.try_state<audio::AudioMonitor>(); monitor && monitor->stop())
        log::info("transcription", "medidor soltou o microfone para a gravação");

    // 16. The microphone.
    std::vector<audio::Capture> captures;
    auto mic = co_await lib::run_blocking([&] {
        return audio::Capture::open(app, settings, false, audio::Sink{mixer->mic, rate, 2.2f});
    });
    mixer->mic = {};
    if (!mic) {
        // Everything built so far goes with this frame; the room's audio claim too.
        live::audio_left(app, meeting_id);
        co_return failed(LiveError{mic.error()});
    }
    captures.push_back(std::move(*mic));

    // 17. The call audio, where it can be captured.
    bool system_audio = false;
    if (audio::system_audio_supported(app)) {
        auto system = co_await lib::run_blocking([&] {
            return audio::Capture::open(app, settings, true, audio::Sink{mixer->system, rate, 1.0f});
        });
        if (system) {
            captures.push_back(std::move(*system));
            system_audio = true;
        } else {
            log::warn("transcription", "áudio do sistema fora da transcrição", {{"error", system.error().text()}});
        }
    }
    mixer->system = {};

    // 18–20. The recording number, the forwarder, the session upkeep.
    auto recording = std::make_unique<LiveRecording>();
    recording->number = next_recording_number();
    spawn_forward(app, std::move(conn->events), meeting_id, clock_origin,
                  ForwardSetup{hints_text, bridge, recording->number, rate});
    recording->stop_signals.push_back(co_await lib::run_blocking([&] { return spawn_session(app, meeting_id); }));

    // 21. The recording.
    recording->meeting_id = meeting_id;
    recording->captures = std::move(captures);
    recording->interest = std::move(interest);
    recording->note_sender = inputs.text;
    recording->clock_origin_ms = clock_origin;
    recording->system_audio = system_audio;
    recording->room_entry = meetings::open_rooms(app).open(meetings::Holder::Recording, meeting_id, inputs.text,
                                                           [app] { spawn_stop(app); });
    LiveState state{true, meeting_id, clock_origin, system_audio};

    // 22. Into the slot (a start that finished in the meantime gives way).
    slot.put(std::move(recording));

    // 23–25.
    log::info("transcription", "transcrição ao vivo iniciada", {{"system_audio", system_audio}});
    lib::emit(app, transcription_state, state);
    overlay::on_recording(app, true);
    if (auto g = app.try_state<CopilotHooks>(); g && g->copilot_started) g->copilot_started(app, meeting_id);
    if (app.try_state<call::end_watch::EndWatch>()) call::end_watch::start(app, meeting_id);
    co_return state;
}

LiveState stop(const lib::AppHandle& app) {
    if (auto slot = app.try_state<Live>()) {
        if (auto meeting_id = slot->drop()) {
            live::audio_left(app, *meeting_id);
            log::info("transcription", "transcrição ao vivo encerrada");
        }
    }
    lib::emit(app, transcription_state, idle_state());
    overlay::sync(app);
    if (auto g = app.try_state<CopilotHooks>(); g && g->copilot_stopped) g->copilot_stopped(app);
    if (app.try_state<call::end_watch::EndWatch>()) call::end_watch::stop(app);
    return idle_state();
}

void spawn_stop(const lib::AppHandle& app) {
    app.spawn([app]() -> awaitable<void> {
        (void)stop(app);
        co_return;
    });
}

} // namespace zel::transcription
