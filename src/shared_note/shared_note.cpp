/*
 * Keeps at most one note-only follow of a room on this machine, and reads and writes the server's
 * copy of the note over HTTP. `follow_note` uses the recording's socket when there is one;
 * otherwise it joins without audio, stores a `NoteFollow` in `FollowState` and starts
 * `listen_loop`, which passes the room's events to `RoomEvents`. The follow's id ties a listener
 * to its follow, so a listener that ends late cannot remove a newer one. `download` and `save`
 * share no state with the following.
 */
#include "shared_note/shared_note.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/channel.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "shared_note/events.hpp"
#include "shared_note/room_events.hpp"
#include "storage/store.hpp"

namespace zel::shared_note {

namespace api = zel::backend::api;
namespace asio = boost::asio;

// ---- state ----

std::optional<std::string> FollowState::meeting_id() const {
    // The id is copied out under the lock, because the follow may be dropped as soon as the lock
    // is released.
    std::lock_guard lock(mutex_);
    if (!current_) return std::nullopt;
    return current_->meeting_id;
}

std::optional<std::string> FollowState::room() const {
    std::lock_guard lock(mutex_);
    if (!current_) return std::nullopt;
    return current_->room;
}

std::uint64_t FollowState::next_id() {
    std::lock_guard lock(mutex_);
    return ++ids_;
}

// The old follow is handed back instead of destroyed here, so its destructor runs after the mutex
// is released.
std::unique_ptr<NoteFollow> FollowState::replace(std::unique_ptr<NoteFollow> follow) {
    std::lock_guard lock(mutex_);
    return std::exchange(current_, std::move(follow));
}

std::unique_ptr<NoteFollow> FollowState::take() {
    std::lock_guard lock(mutex_);
    return std::move(current_);
}

// With follow 3 current, take_if(2) returns null and leaves 3 in place; take_if(3) empties the
// slot.
std::unique_ptr<NoteFollow> FollowState::take_if(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (!current_ || current_->id != id) return nullptr;
    return std::move(current_);
}

// False means that another meeting, or none, is followed and nothing changed. After a drop, the
// listener finds no follow with its id and so emits no room-closed event.
bool FollowState::drop_meeting(const std::string& meeting_id) {
    std::unique_ptr<NoteFollow> gone; // dropped outside the lock
    {
        std::lock_guard lock(mutex_);
        if (!current_ || current_->meeting_id != meeting_id) return false;
        gone = std::move(current_);
    }
    return true;
}

void OpenNoteScreen::opened(const std::string& meeting_id) {
    std::lock_guard lock(mutex_);
    meeting_ = meeting_id;
}

// After opened(A), opened(B), a late closed(A) changes nothing: B stays open.
void OpenNoteScreen::closed(const std::string& meeting_id) {
    std::lock_guard lock(mutex_);
    if (meeting_ == meeting_id) meeting_.reset();
}

// With no screen open the optional is empty and compares unequal to any id, even an empty one.
bool OpenNoteScreen::is_open(const std::string& meeting_id) const {
    std::lock_guard lock(mutex_);
    return meeting_ == meeting_id;
}

void screen_opened(const lib::AppHandle& app, const std::string& meeting_id) {
    app.states().ensure<OpenNoteScreen>()->opened(meeting_id);
}

void screen_closed(const lib::AppHandle& app, const std::string& meeting_id) {
    app.states().ensure<OpenNoteScreen>()->closed(meeting_id);
}

bool note_screen_open(const lib::AppHandle& app, const std::string& meeting_id) {
    return app.states().ensure<OpenNoteScreen>()->is_open(meeting_id);
}

// ---- following ----

void stop_following(const lib::AppHandle& app) {
    auto state = app.states().ensure<FollowState>();
    // Once taken, the follow is no longer current, so its listener stays silent towards the
    // windows when the events end: a stop asked for here is not announced as a closed room.
    auto gone = state->take(); // dropped outside the lock
    if (!gone) return;
    gone.reset();
    log::info("nota", "deixou de acompanhar a nota da sala");
}

namespace {

void log_recording_socket(const std::string& meeting_id, const std::string& room) {
    log::info("nota", "a nota usa o socket da gravação — não abre o seu", {{"reuniao", meeting_id}, {"sala", room}});
}

} // namespace

asio::awaitable<std::optional<std::string>> follow_note(lib::AppHandle app, std::string meeting_id) {
    auto& state = *app.states().ensure<FollowState>();
    // Held until this coroutine returns, across the awaits below. Two calls therefore cannot both
    // pass the checks and join; the second sees the first one's follow at step 1.
    auto held = co_await state.watch_lock().acquire();

    // 1. Already followed.
    if (state.meeting_id() == meeting_id) co_return state.room();
    // 2. Recorded here: the recording's socket carries the note.
    if (auto room = live::audio_room_of(app, meeting_id)) {
        log_recording_socket(meeting_id, *room);
        co_return room;
    }
    // 3. Another meeting is recorded here.
    if (auto recording = meetings::open_rooms(app).of(meetings::Holder::Recording);
        recording && recording->meeting_id != meeting_id) {
        log::warn("nota", "a nota não entra: já há outra reunião ao vivo nesta máquina",
                  {{"pedida", meeting_id}, {"gravando", recording->meeting_id}});
        // Refused before step 4, so a note that is already followed stays followed.
        co_return std::nullopt;
    }
    // 4. One note at a time.
    stop_following(app);
    // 5. The note-only join.
    auto joined = co_await live::join_room(app, meeting_id, live::JoinMode::NoteOnly);
    // The earlier follow is already gone by step 4: a failed join or connection leaves no note
    // followed.
    if (!joined) co_return std::nullopt;
    // 6. A recording may have started meanwhile.
    if (auto room = live::audio_room_of(app, meeting_id)) {
        log_recording_socket(meeting_id, *room);
        co_return room;
    }
    // 7. The socket, without audio.
    auto address = stt::without_audio(joined->audio_url);
    auto conn = co_await stt::connect_zel(std::move(address), joined->audio_token, false);
    if (!conn) {
        log::info("nota", "a nota não entrou na sala — fica só nesta máquina", {{"codigo", conn.error().code()}});
        co_return std::nullopt;
    }
    // 8. A recording that arrived during the connection wins.
    if (auto room = live::audio_room_of(app, meeting_id)) {
        conn->audio.reset();
        log::info("nota", "a gravação chegou no meio — a nota larga o socket dela",
                  {{"reuniao", meeting_id}, {"sala", *room}});
        co_return room;
    }
    // 9-10. The follow: heartbeat interest, second handle, stored; then its listener.
    auto follow = std::make_unique<NoteFollow>();
    follow->id = state.next_id();
    follow->meeting_id = meeting_id;
    follow->room = joined->room;
    // Has to come before `conn->text` is moved into the follow below, or the channel would be
    // opened with a moved-from handle.
    follow->channel = meetings::open_rooms(app).open(meetings::Holder::Note, meeting_id, conn->text);
    follow->interest = live::register_interest(app, *joined, live::Role::Note, meeting_id);
    follow->audio = std::move(conn->audio);
    follow->text = std::move(conn->text);
    // Read before the move into the state, which leaves `follow` null.
    auto id = follow->id;
    auto replaced = state.replace(std::move(follow));
    replaced.reset();
    // Started only once the follow is stored: if the events end at once, the listener can still
    // find its id, clear the slot and tell the windows.
    listen_to_room(app, meeting_id, std::move(conn->events), id);
    log::info("nota", "acompanhando a nota da sala", {{"reuniao", meeting_id}});
    co_return joined->room;
}

// ---- the listener ----

namespace {

// The follower's part: its own offsets for the segments; the rest is what every reader of the
// room does. Recordings alone use the call-end watch, recaps and the provider's turns.
struct Listener {
    lib::AppHandle app;
    RoomEvents room;
    std::optional<std::int64_t> base; // wall time minus the latest stored segment, from the first segment

    void operator()(const stt::SttEvent::Segment& s) {
        auto now = app.clock().now_ms();
        // Continues the meeting's timeline from its last stored segment. If that one is at 60000
        // ms and the first segment here comes at wall time 1000000, base is 940000: this segment
        // lands at 60000, one arriving 5 seconds later at 65000. Without a store, or when the read
        // fails, the timeline starts at 0.
        if (!base) {
            auto store = app.try_state<storage::Store>();
            auto last = store ? store->last_segment_at(room.meeting_id()) : storage::Result<std::int64_t>(std::int64_t{0});
            base = now - (last ? *last : 0);
        }
        // Wall time can be set back, which would make the offset negative; such a segment is
        // stored at 0.
        auto at = now - *base;
        (void)room.segment(s, at > 0 ? at : 0);
    }
    void operator()(const stt::SttEvent::Note& n) { room.note(n); }
    void operator()(const stt::SttEvent::Presence& p) { room.presence(p); }
    void operator()(const stt::SttEvent::NoteCompact& c) { room.note_compact(c); }
    void operator()(const stt::SttEvent::Resumed& r) { room.resumed(r); }
    void operator()(const stt::SttEvent::Speaker& s) { room.speaker(s); }
    void operator()(const stt::SttEvent::Meeting& m) { room.meeting(m); }
    // A recording's own: the still-going question, pauses, recaps; the provider's turns never
    // come from a room.
    void operator()(const stt::SttEvent::Confirm&) {}
    // These empty overloads are required: `std::visit` must be able to call the listener with
    // every alternative, and there is no catch-all, so a new event type has to be given its place
    // here.
    void operator()(const stt::SttEvent::Confirmed&) {}
    void operator()(const stt::SttEvent::Idle&) {}
    void operator()(const stt::SttEvent::Paused&) {}
    void operator()(const stt::SttEvent::Recap&) {}
    void operator()(const stt::SttEvent::RecapCheck&) {}
    void operator()(const stt::SttEvent::Partial&) {}
    void operator()(const stt::SttEvent::Final&) {}
};

asio::awaitable<void> listen_loop(lib::AppHandle app, std::string meeting_id, stt::EventReceiver events,
                                  std::uint64_t follow_id) {
    // One listener serves the whole loop and is visited by reference, so the `base` set by the
    // first segment holds for the later ones.
    Listener listener{app, RoomEvents(app, meeting_id, "nota"), std::nullopt};
    lib::Ending ending(app.runtime().root_stop()); // the application's end leaves the room to the server
    for (;;) {
        co_await lib::ready_any(events, ending.receiver());
        // Woken with no event ready, the application is ending: this returns past the take and the
        // emit below, so no window is told that the room closed.
        if (!events.ready()) co_return;
        auto ev = co_await events.receive();
        // An empty result means the room's events are over, which leads to the cleanup below.
        if (!ev) break;
        // Store writes run off the asynchronous workers; the events keep the room's order.
        co_await lib::run_blocking([&] { std::visit(listener, ev->value); });
    }
    std::unique_ptr<NoteFollow> taken;
    taken = app.states().ensure<FollowState>()->take_if(follow_id);
    log::info("nota", "a sala da nota fechou", {{"reuniao", meeting_id}});
    // Null when the follow was stopped, dropped or replaced in the meantime; the windows hear of a
    // closed room only if it was still the current one.
    if (taken) lib::emit(app, live_note_room_closed, meeting_id);
}

} // namespace

void listen_to_room(const lib::AppHandle& app, std::string meeting_id, stt::EventReceiver events, std::uint64_t follow_id) {
    app.spawn(listen_loop(app, std::move(meeting_id), std::move(events), follow_id));
}

// ---- the server copy ----

namespace {

constexpr std::chrono::seconds note_request_limit{15};

// A reply without `update` still reads successfully and means no note was named; only a body that
// does not fit this record counts as unreadable.
struct StoredNote {
    std::optional<std::string> update;
};
constexpr auto describe(json::Tag<StoredNote>) {
    return json::record<StoredNote>("NotaGuardada", json::optional("update", &StoredNote::update));
}

struct NoteBody {
    std::string live_meeting_id;
    std::string update;
};
constexpr auto describe(json::Tag<NoteBody>) {
    return json::record<NoteBody>("CorpoDaNota", json::required("liveMeetingId", &NoteBody::live_meeting_id),
                                  json::required("update", &NoteBody::update));
}

} // namespace

// Failure and absence are kept apart: a failed request or unreadable body gives the default
// `ServerCopy`, while a readable reply sets its first field to true even when it carries no note.
asio::awaitable<ServerCopy> download(lib::AppHandle app, std::string room) {
    api::Route route;
    route.path = "/meetings/shared-note";
    route.query = {{"liveMeetingId", room}};
    route.total_timeout = note_request_limit;
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) {
        const auto p = api::classify(reply.error());
        if (p.kind == api::Problem::Kind::Unreachable) log::debug("nota", "não deu para perguntar a nota ao servidor");
        else if (p.status != 0) log::debug("nota", "o servidor recusou a nota", {{"status", p.status}});
        co_return ServerCopy{};
    }
    auto read = json::from_text<StoredNote>(reply->body);
    if (!read) co_return ServerCopy{};
    co_return ServerCopy{true, std::move(read->update)};
}

asio::awaitable<std::optional<std::string>> save(lib::AppHandle app, std::string room, std::string update) {
    api::Route route;
    route.method = "POST";
    route.path = "/meetings/shared-note";
    // `room` is moved but `update` is copied, because it may still be needed as the answer at the
    // end.
    route.json_body = json::to_text(NoteBody{std::move(room), update});
    route.total_timeout = note_request_limit;
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) {
        const auto p = api::classify(reply.error());
        if (p.status != 0) log::warn("nota", "a nota não foi guardada no servidor", {{"status", p.status}});
        co_return std::nullopt;
    }
    // Saved. The server holds what was sent; its reply may name what it holds now.
    auto read = json::from_text<StoredNote>(reply->body);
    // An unreadable reply or one without a note does not undo the save: the request succeeded, so
    // the caller gets back the update it sent.
    if (read && read->update) co_return std::move(read->update);
    co_return update;
}

} // namespace zel::shared_note
