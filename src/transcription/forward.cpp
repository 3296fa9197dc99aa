// The room event forwarder of a recording, and its way back to the room after a drop.
#include "transcription/forward.hpp"

#include "call/end_watch.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "live/events.hpp"
#include "live/live.hpp"
#include "shared_note/events.hpp"
#include "shared_note/room_events.hpp"
#include "transcription/events.hpp"
#include "transcription/hooks.hpp"
#include "transcription/recording.hpp"
#include "storage/store.hpp"
#include "transcription/base/events.hpp"

#include <algorithm>
#include <map>

namespace zel::transcription {

using boost::asio::awaitable;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view them = "them"; // the room's side of the meeting

std::shared_ptr<CopilotHooks> hooks(const lib::AppHandle& app) { return app.try_state<CopilotHooks>(); }

// The forwarder's part: offsets of its own, the provider's turns, the call-end watch, pauses and
// the way back after a drop, recaps; the rest is what every reader of the room does.
struct Forwarder {
    lib::AppHandle app;
    std::string meeting_id;
    std::int64_t clock_origin_ms = 0;
    ForwardSetup setup;
    shared_note::RoomEvents room{app, meeting_id, "transcription"};
    std::map<std::string, std::int64_t> turn_offsets; // a turn keeps the offset of its first sighting
    bool reconnect_wanted = false;

    std::int64_t offset_of(const std::string& key) {
        auto [at, fresh] = turn_offsets.try_emplace(key, 0);
        if (fresh) at->second = std::max<std::int64_t>(0, app.clock().now_ms() - clock_origin_ms);
        return at->second;
    }

    void heard_line(const std::string& who, std::int64_t at_ms, const std::string& text) const {
        if (auto g = hooks(app); g && g->heard_line) g->heard_line(app, meeting_id, who, at_ms, text);
    }

    // ---- transcript ----
    awaitable<void> on(const stt::SttEvent::Segment& segment) {
        const std::int64_t at_ms = offset_of(std::to_string(segment.seq));
        const bool fresh = co_await lib::run_blocking([&] { return room.segment(segment, at_ms); });
        if (fresh && !segment.replay)
            heard_line(segment.speaker.value_or(std::string()), at_ms, segment.text);
    }
    awaitable<void> on(const stt::SttEvent::Partial& turn) {
        lib::emit(app, transcription_segment,
                  LiveSegment{std::nullopt, turn.speaker, std::nullopt, meeting_id, turn.turn,
                              domain::SpeakerSource::Them, offset_of(turn.turn), turn.text, false});
        co_return;
    }
    awaitable<void> on(const stt::SttEvent::Final& turn) {
        const std::int64_t at_ms = offset_of(turn.turn);
        auto id = co_await lib::run_blocking([&]() -> std::optional<std::int64_t> {
            auto store = app.try_state<storage::Store>();
            if (!store) return std::nullopt;
            auto stored = store->append_segment(meeting_id, domain::SpeakerSource::Them, at_ms, turn.text, turn.speaker);
            if (stored) return *stored;
            log::warn("transcription", "trecho não foi gravado", {{"error", storage::text(stored.error())}});
            return std::nullopt;
        });
        heard_line(turn.speaker.value_or(std::string()), at_ms, turn.text);
        lib::emit(app, transcription_segment,
                  LiveSegment{id, turn.speaker, std::nullopt, meeting_id, turn.turn, domain::SpeakerSource::Them,
                              at_ms, turn.text, true});
    }

    // ---- the room's still-going signals, for the call-end watch ----
    // (A program without the call-end watch, such as a test's, leaves them unheard.)
    bool call_watch() const { return app.try_state<call::end_watch::EndWatch>() != nullptr; }
    awaitable<void> on(const stt::SttEvent::Confirm& asked) {
        if (call_watch()) call::end_watch::room_asked(app, asked.hours, asked.deadline_s);
        co_return;
    }
    awaitable<void> on(const stt::SttEvent::Confirmed&) {
        if (call_watch()) call::end_watch::room_confirmed(app);
        co_return;
    }
    awaitable<void> on(const stt::SttEvent::Idle& idle) {
        if (call_watch()) call::end_watch::room_idle(app, idle.asleep);
        co_return;
    }

    // ---- pauses ----
    awaitable<void> on(const stt::SttEvent::Resumed& resumed) {
        room.resumed(resumed);
        co_return;
    }
    // The socket dropped ("sala_caiu"): the way back starts once its queue ends. Nobody
    // confirming that the meeting goes on ends this recording (from a task of its own: the
    // stop never runs inside the forwarder). Every pause reaches the interface at once.
    awaitable<void> on(const stt::SttEvent::Paused& paused) {
        if (paused.reason == stt::dropped_reason) reconnect_wanted = true;
        if (paused.reason == "sem_confirmacao") {
            log::warn("transcription", "a sala encerrou: ninguém confirmou que a reunião continua");
            // A recording that was replaced meanwhile leaves the new one alone.
            if (is_recording(app, meeting_id, setup.number)) spawn_stop(app);
        }
        lib::emit(app, live::transcription_failed, live::RecordingFailure{std::string(them), paused.reason});
        co_return;
    }

    // ---- the shared note and presence, relayed as they came ----
    awaitable<void> on(const stt::SttEvent::Note& note) {
        room.note(note);
        co_return;
    }
    awaitable<void> on(const stt::SttEvent::Presence& presence) {
        room.presence(presence);
        co_return;
    }
    awaitable<void> on(const stt::SttEvent::NoteCompact& compact) {
        room.note_compact(compact);
        co_return;
    }

    // ---- recaps, voices, renames ----
    awaitable<void> on(const stt::SttEvent::Recap& recap) {
        co_await lib::run_blocking([&] {
            auto read = json::from_text<storage::Recap>(recap.data);
            if (!read) {
                log::warn("transcription", "recap da sala veio ilegível", {{"error", read.error().message}});
                return;
            }
            read->meeting_id = meeting_id; // whatever the room named
            auto store = app.try_state<storage::Store>();
            auto saved = store ? store->save_recap(*read) : storage::Result<void>(storage::StorageError::Open);
            if (!saved) log::warn("transcription", "recap da sala não foi gravado", {{"error", storage::text(saved.error())}});
        });
        lib::emit(app, live_recap, meeting_id);
    }
    awaitable<void> on(const stt::SttEvent::RecapCheck& check) {
        co_await lib::run_blocking([&] {
            auto store = app.try_state<storage::Store>();
            auto done = store ? store->check_recap_item(meeting_id, check.text, check.done)
                              : storage::Result<void>(storage::StorageError::Open);
            if (!done) log::warn("transcription", "marca do recap não foi gravada", {{"error", storage::text(done.error())}});
        });
        lib::emit(app, live_recap, meeting_id);
    }
    awaitable<void> on(const stt::SttEvent::Speaker& speaker) {
        co_await lib::run_blocking([&] { room.speaker(speaker); });
    }
    awaitable<void> on(const stt::SttEvent::Meeting& meeting) {
        co_await lib::run_blocking([&] { room.meeting(meeting); });
    }

    // ---- the way back ----
    awaitable<std::optional<stt::EventReceiver>> rejoin_room() {
        setup.bridge->drop_targets();
        int attempt = 0;
        for (auto wait : reconnect_schedule) {
            ++attempt;
            co_await lib::sleep_for(wait);
            if (!is_recording(app, meeting_id, setup.number)) co_return std::nullopt;
            auto joined = co_await live::join_room(app, meeting_id, live::JoinMode::Recording);
            if (!joined) {
                log::warn("transcription", "a sala ainda não voltou — sem entrada", {{"tentativa", attempt}});
                continue;
            }
            auto conn = co_await stt::connect_zel(joined->audio_url, joined->audio_token, true);
            if (!conn) {
                log::warn("transcription", "a sala ainda não voltou",
                          {{"tentativa", attempt}, {"codigo", conn.error().code()}});
                continue;
            }
            if (conn->sample_rate != setup.rate) {
                log::warn("transcription", "a sala voltou pedindo outra taxa de áudio",
                          {{"antes", setup.rate}, {"agora", conn->sample_rate}});
                co_return std::nullopt;
            }
            if (!is_recording(app, meeting_id, setup.number)) co_return std::nullopt;
            // The hints are the first message of the new socket too.
            if (conn->text) (void)co_await conn->text->send(setup.hints_text);
            if (!setup.bridge->retarget(conn->audio, conn->text)) co_return std::nullopt;
            log::info("transcription", "a conexão com a sala voltou", {{"tentativa", attempt}});
            co_return std::move(conn->events); // the bridge holds the only senders from here
        }
        co_return std::nullopt;
    }

    void give_up() {
        if (!is_recording(app, meeting_id, setup.number)) return;
        log::warn("transcription", "a sala não voltou — a gravação parou");
        (void)stop(app);
        lib::emit(app, live::transcription_failed, live::RecordingFailure{std::string(them), "sala_nao_voltou"});
    }

    awaitable<void> run(stt::EventReceiver events) {
        for (;;) {
            while (auto event = co_await events.receive())
                co_await std::visit([&](const auto& e) { return on(e); }, event->value);
            // The queue ended: this side closed the socket (the recording's audio ended), or
            // the room dropped it.
            if (!reconnect_wanted) co_return;
            auto back = co_await rejoin_room();
            if (!back) {
                give_up();
                co_return;
            }
            events = std::move(*back);
            reconnect_wanted = false;
            lib::emit(app, shared_note::transcription_resumed, meeting_id);
            lib::emit(app, transcription_reconnected, meeting_id);
        }
    }
};

} // namespace

void spawn_forward(const lib::AppHandle& app, stt::EventReceiver events, std::string meeting_id,
                   std::int64_t clock_origin_ms, ForwardSetup setup) {
    auto forwarder = std::make_shared<Forwarder>(Forwarder{app, std::move(meeting_id), clock_origin_ms, std::move(setup)});
    app.spawn([forwarder, events = std::move(events)]() mutable -> awaitable<void> {
        co_await forwarder->run(std::move(events));
    });
}

} // namespace zel::transcription
