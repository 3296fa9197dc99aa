// Command bodies of the live recording.
#include "transcription/commands.hpp"

#include "lib/command.hpp"
#include "lib/log.hpp"
#include "live/events.hpp"
#include "shared_note/events.hpp"
#include "transcription/events.hpp"
#include "transcription/recording.hpp"
#include "transcription/base/events.hpp"

namespace zel::transcription {

namespace {

using boost::asio::awaitable;

struct StartArgs {
    std::string meeting_id;
    std::optional<std::string> language; // none: the room's own
};
constexpr auto describe(json::Tag<StartArgs>) {
    return lib::arguments<StartArgs>(json::required("meetingId", &StartArgs::meeting_id),
                                     json::optional("language", &StartArgs::language));
}

// The caller receives only the short error code; the full error text goes to the log. Both
// parameters are taken by value because they must survive the suspension in start.
awaitable<lib::Outcome<LiveState>> start_transcription(lib::AppHandle app, StartArgs args) {
    auto started = co_await start(app, std::move(args.meeting_id), std::move(args.language));
    if (started) co_return *started;
    log::warn("transcription", "transcrição ao vivo não iniciou", {{"error", started.error().text()}});
    co_return lib::fail(std::string(started.error().code()));
}

// Nothing is awaited: stop answers at once with the state that is returned.
awaitable<lib::Outcome<LiveState>> stop_transcription(lib::AppHandle app) { co_return stop(app); }

// With no Live state registered in the application the idle state is the answer, so asking never
// fails and never starts anything.
awaitable<lib::Outcome<LiveState>> recording_state(lib::AppHandle app) {
    auto live = app.try_state<Live>();
    co_return live ? live->state() : idle_state();
}

} // namespace

// The quoted string is the name a command is registered under, and it can differ from the
// function's: recording_state is registered as transcription_state. The event rows also take in
// events declared by the live and shared_note modules, and transcription_segment, which the stored
// transcript's own command rows leave out.
void add_recording_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&start_transcription>("start_transcription", async, lib::Area::Recording));
    rows.add(command<&stop_transcription>("stop_transcription", async, lib::Area::Recording));
    rows.add(command<&recording_state>("transcription_state", async, lib::Area::Recording));
    rows.add_event(lib::event_row(transcription_state));
    rows.add_event(lib::event_row(transcription_segment));
    rows.add_event(lib::event_row(transcription_reconnected));
    rows.add_event(lib::event_row(live_recap));
    rows.add_event(lib::event_row(live::transcription_failed));
    rows.add_event(lib::event_row(shared_note::transcription_resumed));
}

} // namespace zel::transcription
