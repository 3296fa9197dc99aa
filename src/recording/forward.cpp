// The room event forwarder of a recording.
#include "recording/forward.hpp"

#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "live/events.hpp"
#include "nota/events.hpp"
#include "recording/recording.hpp"
#include "transcription/room_segment.hpp"

#include <map>
#include <type_traits>

namespace zel::transcription {

using boost::asio::awaitable;

namespace {

struct Forwarder {
    lib::AppHandle app;
    std::string meeting_id;
    std::int64_t clock_origin_ms = 0;
    ForwardSetup setup;
    std::map<std::string, std::int64_t> turn_offsets; // a turn keeps the time of its first sighting

    std::int64_t offset_of(const std::string& key) {
        auto [at, fresh] = turn_offsets.try_emplace(key, 0);
        if (fresh) at->second = lib::clock().now_ms() - clock_origin_ms;
        return at->second;
    }

    awaitable<void> on(const stt::SttEvent::Segment& segment) {
        const std::int64_t at_ms = offset_of(std::to_string(segment.seq));
        (void)co_await lib::run_blocking([&] {
            return gravar_trecho_da_sala(app, meeting_id, segment.seq, segment.text, segment.speaker,
                                         segment.speaker_name, segment.replay, at_ms);
        });
    }
    awaitable<void> on(const stt::SttEvent::Resumed&) {
        lib::emit(app, nota::transcription_resumed, meeting_id);
        co_return;
    }
    // The room paused: the interface is told why. Nobody confirming that the meeting goes on
    // ends the recording (from a task of its own: the stop never runs inside the forwarder).
    awaitable<void> on(const stt::SttEvent::Paused& paused) {
        if (paused.reason == "sem_confirmacao") {
            log::warn("transcription", "a sala encerrou: ninguém confirmou que a reunião continua");
            spawn_stop(app);
        }
        lib::emit(app, live::transcription_failed, live::FalhaDaGravacao{"them", paused.reason});
        co_return;
    }
    // The shared note and the presence of the room, relayed to the windows as they came.
    awaitable<void> on(const stt::SttEvent::Note& note) {
        lib::emit(app, nota::live_note, nota::AtualizacaoDaSala{meeting_id, note.update});
        co_return;
    }
    awaitable<void> on(const stt::SttEvent::Presence& presence) {
        lib::emit(app, nota::live_presence, nota::AtualizacaoDaSala{meeting_id, presence.state});
        co_return;
    }
    awaitable<void> on(const stt::SttEvent::NoteCompact&) {
        lib::emit(app, nota::live_note_compact, meeting_id);
        co_return;
    }
    // Not relayed yet: voices, recaps, renames, the still-going signals, copilot.
    template <class Other>
    awaitable<void> on(const Other&) {
        co_return;
    }

    awaitable<void> run(stt::EventReceiver events) {
        // The recording reaches the slot right after this task starts: the first look is
        // taken once an event came.
        for (;;) {
            auto event = co_await events.receive();
            if (!event) break;
            if (!gravando_esta(app, meeting_id, setup.numero)) break;
            co_await std::visit([&](const auto& e) { return on(e); }, event->value);
        }
    }
};

} // namespace

void spawn_forward(const lib::AppHandle& app, stt::EventReceiver events, std::string meeting_id,
                   std::int64_t clock_origin_ms, ForwardSetup setup) {
    auto forwarder = std::make_shared<Forwarder>(Forwarder{app, std::move(meeting_id), clock_origin_ms, std::move(setup)});
    lib::runtime().spawn([forwarder, events = std::move(events)]() mutable -> awaitable<void> {
        co_await forwarder->run(std::move(events));
    });
}

} // namespace zel::transcription
