// Interests in rooms, the heartbeat loop of each room, and stopping a recording that lost
// its room.
#include "audio/capture.hpp"
#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "live/events.hpp"
#include "live/live.hpp"
#include "live/seams.hpp"
#include "meetings/base/open_rooms.hpp"

#include <boost/asio/this_coro.hpp>

#include <stop_token>

namespace zel::live {

namespace api = zel::backend::api;
namespace asio = boost::asio;

namespace {

constexpr std::chrono::seconds leave_delay{3};
constexpr std::chrono::seconds beat_limit{10};
constexpr std::uint64_t refusals_before_stop = 3;

std::string_view role_name(Role role) { return role == Role::Recording ? "Gravacao" : "Nota"; }

// A one-shot signal: its sending end is the room's `stop`.
std::pair<lib::Sender<char>, lib::Receiver<char>> one_shot() { return lib::channel<char>(1); }

void send_stop(lib::Sender<char> stop) { (void)stop.try_send(char{}); }

// 3. The delayed leave of room R, for the state it was started for. The deadline is taken at
// the release itself: a task that only starts its wait once a worker picks it up leaves late on
// a busy machine, and never when the clock moved on in between (a test's manual clock).
void leave_later(lib::AppHandle app, std::string room, std::uint64_t generation) {
    auto& runtime = app.runtime();
    runtime.call_after(runtime.executor(), leave_delay, [app = std::move(app), room = std::move(room), generation] {
        if (app.stopping()) return; // the application's end leaves the room to the server
        auto rooms = app.states().ensure<Rooms>();
        std::optional<RoomRecord> removed;
        {
            std::lock_guard lock(rooms->mutex);
            auto it = rooms->records.find(room);
            if (it != rooms->records.end() && it->second.generation == generation &&
                it->second.recording_interests == 0 && it->second.note_interests == 0) {
                removed = std::move(it->second);
                rooms->records.erase(it);
            }
        }
        if (removed && removed->stop) send_stop(std::move(*removed->stop));
    });
}

} // namespace

WakeSignal::WakeSignal() {
    auto [t, r] = lib::channel<char>(1);
    tx = std::move(t);
    rx = std::move(r);
}

void RoomRecord::loop_ended(std::map<std::string, RoomRecord>& rooms, const std::string& room) {
    auto it = rooms.find(room);
    if (it == rooms.end()) return;
    it->second.loop_alive = false;
    it->second.stop.reset();
    if (it->second.recording_interests == 0 && it->second.note_interests == 0) rooms.erase(it);
}

std::optional<Rooms::View> Rooms::view(const std::string& room) const {
    std::lock_guard lock(mutex);
    auto it = records.find(room);
    if (it == records.end()) return std::nullopt;
    const auto& c = it->second;
    return View{c.recording_interests, c.note_interests, c.generation, c.loop_alive, c.stop.has_value()};
}

std::size_t Rooms::loops_running() const {
    std::lock_guard lock(mutex);
    return loops;
}

void Rooms::set_note_screen_open(NoteScreenOpen fn) {
    std::lock_guard lock(mutex);
    note_screen_open_ = fn;
}

bool Rooms::note_screen_open(const lib::AppHandle& app, const std::string& meeting_id) const {
    NoteScreenOpen fn = nullptr;
    {
        std::lock_guard lock(mutex);
        fn = note_screen_open_;
    }
    return fn && fn(app, meeting_id);
}

// ---- RoomInterest ----

RoomInterest::RoomInterest(lib::AppHandle app, std::string room, Role role)
    : app_(std::move(app)), room_(std::move(room)), role_(role) {}

RoomInterest::RoomInterest(RoomInterest&& other) noexcept
    : app_(std::move(other.app_)), room_(std::move(other.room_)), role_(other.role_) {
    other.app_.reset();
}

RoomInterest& RoomInterest::operator=(RoomInterest&& other) noexcept {
    if (this != &other) {
        release();
        app_ = std::move(other.app_);
        other.app_.reset();
        room_ = std::move(other.room_);
        role_ = other.role_;
    }
    return *this;
}

RoomInterest::~RoomInterest() { release(); }

// 2. Releasing the interest.
void RoomInterest::release() {
    if (!app_) return;
    auto app = std::move(*app_);
    app_.reset();
    auto rooms = app.states().ensure<Rooms>();
    bool wake = false;
    bool leave = false;
    std::uint64_t generation = 0;
    std::shared_ptr<WakeSignal> wake_signal;
    {
        std::lock_guard lock(rooms->mutex);
        auto it = rooms->records.find(room_);
        if (it == rooms->records.end()) return;
        auto& c = it->second;
        auto recording_before = c.recording_interests;
        if (role_ == Role::Recording && c.recording_interests > 0) --c.recording_interests;
        if (role_ == Role::Note && c.note_interests > 0) --c.note_interests;
        generation = ++c.generation;
        if (c.recording_interests == 0 && c.note_interests > 0) {
            // The last recording here left while the note still follows the room: tell it now.
            wake = role_ == Role::Recording && recording_before > 0;
        } else if (c.recording_interests == 0 && c.note_interests == 0) {
            leave = true;
        }
        wake_signal = c.wake_signal;
    }
    if (wake) wake_signal->wake();
    if (leave) leave_later(std::move(app), room_, generation);
}

// 1. Registering an interest.
RoomInterest register_interest(const lib::AppHandle& app, const JoinedRoom& joined, Role role,
                               const std::string& meeting_id) {
    auto& rooms = *app.states().ensure<Rooms>();
    const auto& room = joined.room;
    bool running = false;
    std::shared_ptr<WakeSignal> wake_signal;
    {
        std::lock_guard lock(rooms.mutex);
        auto& c = rooms.records[room];
        if (role == Role::Recording) ++c.recording_interests;
        else ++c.note_interests;
        ++c.generation;
        running = c.loop_alive;
        c.loop_alive = true;
        wake_signal = c.wake_signal;
    }
    if (running) {
        log::debug("live", "mais um interessado nesta sala", {{"sala", room}, {"papel", role_name(role)}});
        wake_signal->wake();
        return RoomInterest(app, room, role);
    }
    auto [stop_tx, stop_rx] = one_shot();
    std::optional<lib::Sender<char>> old; // a loop that still held the old handle leaves
    {
        std::lock_guard lock(rooms.mutex);
        auto it = rooms.records.find(room);
        if (it != rooms.records.end()) {
            old = std::exchange(it->second.stop, std::move(stop_tx));
        }
        // (a record already gone drops the sending end here: the new loop leaves at its first wait)
        ++rooms.loops;
    }
    old.reset();
    app.spawn(heartbeat_loop(app, joined, meeting_id, std::move(stop_rx), std::move(wake_signal)));
    return RoomInterest(app, room, role);
}

// ---- the loop ----

namespace {

enum class WaitEnd { Stop, Shutdown, Beat };

// Waits for the stop, the interval, a wake (or the end of the program).
asio::awaitable<WaitEnd> wait_for_beat(lib::Receiver<char>& stop, WakeSignal& wake_signal,
                                       lib::Receiver<char>& shutdown, std::chrono::milliseconds beat_interval) {
    if (stop.ready()) co_return WaitEnd::Stop;
    if (shutdown.ready()) co_return WaitEnd::Shutdown;
    if (wake_signal.rx.try_receive()) co_return WaitEnd::Beat;
    auto [tick_tx, tick_rx] = lib::channel<char>(1);
    auto ex = co_await asio::this_coro::executor;
    lib::call_after(ex, beat_interval, [tick = tick_tx] { (void)tick.try_send(char{}); });
    tick_tx.reset();
    co_await lib::ready_any(stop, wake_signal.rx, shutdown, tick_rx);
    if (stop.ready()) co_return WaitEnd::Stop;
    if (shutdown.ready()) co_return WaitEnd::Shutdown;
    if (wake_signal.rx.try_receive() || tick_rx.try_receive()) co_return WaitEnd::Beat;
    co_return WaitEnd::Shutdown; // the clock went away without the interval ending (a test's clock)
}

// Counts a loop out when its frame ends (declared first in the loop, so it goes last).
class CountedLoop {
public:
    explicit CountedLoop(std::shared_ptr<Rooms> rooms) : rooms_(std::move(rooms)) {}
    CountedLoop(const CountedLoop&) = delete;
    CountedLoop& operator=(const CountedLoop&) = delete;
    ~CountedLoop() {
        std::lock_guard lock(rooms_->mutex);
        --rooms_->loops;
    }

private:
    std::shared_ptr<Rooms> rooms_;
};

bool sends_audio(const lib::AppHandle& app, const std::string& room) {
    auto& rooms = *app.states().ensure<Rooms>();
    std::lock_guard lock(rooms.mutex);
    auto it = rooms.records.find(room);
    return it != rooms.records.end() && it->second.recording_interests > 0;
}

api::Route beat_route(const std::string& path, const BeatBody& body) {
    api::Route route;
    route.method = "POST";
    route.path = path;
    route.json_body = json::to_text(body);
    route.total_timeout = beat_limit;
    return route;
}

} // namespace

asio::awaitable<void> heartbeat_loop(lib::AppHandle handle, JoinedRoom joined, std::string meeting_id,
                                     lib::Receiver<char> stop, std::shared_ptr<WakeSignal> wake_signal) {
    const CountedLoop counted(handle.states().ensure<Rooms>());
    const lib::AppHandle app = std::move(handle); // let go of before the loop is counted out
    const std::string room = joined.room;
    // 1. The loop's own state.
    auto path = api::join_path({"live", "meetings", room});
    auto beat_interval = joined.beat_interval;
    std::optional<std::string> last_source;
    std::uint64_t refusals = 0;
    auto [off_tx, shutdown] = lib::channel<char>(1);
    std::stop_callback on_shutdown(app.runtime().root_stop(), [off = off_tx] { (void)off.try_send(char{}); });

    bool by_itself = !path; // a room id that cannot be a path segment has nothing to beat
    while (!by_itself) {
        // 2.
        auto end = co_await wait_for_beat(stop, *wake_signal, shutdown, beat_interval);
        if (end == WaitEnd::Shutdown) co_return; // the program ends: the room is left to the server
        if (end == WaitEnd::Stop) break;

        // 3. A beat.
        BeatBody body;
        body.can_capture_system = co_await lib::run_blocking([&app] { return audio::system_audio_supported(app); });
        body.left = false;
        bool audio = sends_audio(app, room);
        body.sends_audio = audio;
        body.note_open = app.states().ensure<Rooms>()->note_screen_open(app, meeting_id);
        body.copilot = copilot_running(app, meeting_id);
        auto route = beat_route(*path, body);
        auto reply = co_await api::request(app, std::move(route));
        if (reply) {
            // 4. Accepted.
            refusals = 0;
            auto read = json::from_text<BeatReply>(reply->body);
            if (!read) continue;
            if (read->elected_email != last_source) {
                last_source = read->elected_email;
                lib::emit(app, live_source, LiveSource{room, read->elected_email, read->elected});
            }
            continue;
        }
        const int status = reply.error().status;
        if (status < 400 || status > 499) continue; // no token, no reply, or a server failure
        // 5. Refused.
        if (!audio) {
            log::warn("live", "a sala recusou o bate-ponto — parando de acompanhá-la",
                      {{"status", status}, {"sala", room}});
            by_itself = true;
            break;
        }
        ++refusals;
        if (refusals > refusals_before_stop) {
            log::warn("live", "a sala segue recusando — a gravação para", {{"sala", room}});
            stop_recording_without_room(app, meeting_id);
            by_itself = true;
            break;
        }
        auto rejoined = co_await join_room(app, meeting_id, JoinMode::Recording);
        if (!rejoined) {
            log::warn("live", "não deu para voltar para a sala", {{"sala", room}, {"tentativa", refusals}});
            continue;
        }
        if (rejoined->room != room) {
            log::warn("live", "a reunião ganhou outra sala — a gravação para",
                      {{"de", room}, {"para", rejoined->room}});
            stop_recording_without_room(app, meeting_id);
            by_itself = true;
            break;
        }
        log::info("live", "a sala tinha recusado o ponto — a gravação voltou para ela", {{"sala", room}});
        beat_interval = rejoined->beat_interval;
    }

    // 6. Ended by itself.
    if (by_itself) {
        auto& rooms = *app.states().ensure<Rooms>();
        std::lock_guard lock(rooms.mutex);
        RoomRecord::loop_ended(rooms.records, room);
    }
    // 7. The leave beat.
    if (path) {
        BeatBody body;
        body.can_capture_system = false;
        body.left = true;
        auto route = beat_route(*path, body);
        (void)co_await api::request(app, std::move(route));
    }
    log::info("live", "saiu da reunião compartilhada", {{"sala", room}});
}

void stop_recording_without_room(const lib::AppHandle& app, const std::string& meeting_id) {
    auto stop = meetings::open_rooms(app).recording_stop(meeting_id);
    if (!stop) return;
    stop();
    lib::emit(app, transcription_failed, RecordingFailure{"them", "sala_perdida"});
}

} // namespace zel::live
