/*
 * Turns a live room into a local meeting, reusing a stored one where possible and inserting one
 * otherwise. Each call first takes the lock of its room id, then does its store work on a blocking
 * thread while holding it, and announces a change only when a meeting was linked or created. The
 * locks live in a shared map whose slots are counted by holders and waiters, so a slot goes away
 * with its last user.
 */
#include "live/local_meeting.hpp"

#include "lib/clock.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/uuid.hpp"
#include "meetings/common.hpp"
#include "storage/store.hpp"

namespace zel::live {

namespace asio = boost::asio;

// A moved-from Held has a null `locks_` and so does not count down twice. With one holder and one
// waiter, `users` goes from 2 to 1 and the slot stays for the waiter; the next release brings it
// to 0 and erases it.
RoomLocks::Held::~Held() {
    permit_.release();
    if (!locks_) return;
    std::lock_guard lock(locks_->mutex_);
    auto it = locks_->slots_.find(room_);
    if (it != locks_->slots_.end() && --it->second.users == 0) locks_->slots_.erase(it);
}

asio::awaitable<RoomLocks::Held> RoomLocks::lock(std::shared_ptr<RoomLocks> locks, std::string room_id) {
    std::shared_ptr<lib::Semaphore> semaphore;
    {
        std::lock_guard lock(locks->mutex_);
        auto& slot = locks->slots_[room_id];
        // Counted before the wait, so the slot cannot be erased while this call is queued on its
        // semaphore.
        ++slot.users;
        semaphore = slot.semaphore;
    }
    // Filled in before the wait: if the coroutine is destroyed while queued, the destructor still
    // takes this user off the slot.
    Held held;
    held.locks_ = std::move(locks);
    held.room_ = std::move(room_id);
    held.permit_ = co_await semaphore->acquire();
    co_return held;
}

std::size_t RoomLocks::size() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
}

namespace {

struct Achada {
    domain::Meeting meeting;
    bool changed = false;
};

storage::Result<Achada> juntar(storage::Store& store, const SalaParaJuntar& s) {
    const auto& room = s.live_meeting_id;
    std::optional<std::string> key;
    if (s.meeting_key) {
        auto trimmed = lib::trim(*s.meeting_key);
        if (!trimmed.empty()) key = std::string(trimmed);
    }
    std::optional<std::string> event;
    if (s.calendar_event_id && !s.calendar_event_id->empty()) event = s.calendar_event_id;

    // 1. By room: nothing changes.
    auto by_room = store.meeting_by_room(room);
    if (!by_room) return by_room.error();
    if (*by_room) {
        auto found = store.get_meeting(**by_room);
        if (!found) return found.error();
        // A room whose meeting cannot be found falls through to the lookups below.
        if (*found) return Achada{std::move(**found), false};
    }
    // 2-3. By calendar event, then by key: linked to the room.
    auto link = [&](storage::Result<std::optional<domain::Meeting>> found) -> std::optional<storage::Result<Achada>> {
        // An empty optional means no match, try the next lookup; a store error ends the search
        // just as a match does.
        if (!found) return storage::Result<Achada>(found.error());
        if (!*found) return std::nullopt;
        auto linked = store.set_live_room((*found)->id, room);
        if (!linked) return storage::Result<Achada>(linked.error());
        return storage::Result<Achada>(Achada{std::move(**found), true});
    };
    if (event)
        if (auto r = link(store.meeting_by_event(*event))) return std::move(*r);
    if (key)
        if (auto r = link(store.meeting_by_key(*key))) return std::move(*r);
    // 4. A new meeting for the room.
    domain::Meeting m;
    m.id = lib::new_uuid();
    m.title = s.title.value_or("");
    m.started_at_ms = lib::clock().now_ms();
    m.calendar_event_id = event;
    m.project_id = s.project_id;
    m.meeting_type_id = s.meeting_type_id;
    if (auto r = store.insert_meeting(m); !r) return r.error();
    if (auto r = store.set_live_room(m.id, room); !r) return r.error();
    if (key)
        if (auto r = store.set_meeting_key(m.id, *key); !r) return r.error();
    return Achada{std::move(m), true};
}

} // namespace

asio::awaitable<storage::Result<domain::Meeting>> reuniao_da_sala(lib::AppHandle app, SalaParaJuntar sala) {
    auto locks = app.states().ensure<RoomLocks>();
    // Held until the coroutine ends, so a second call for the same room starts its lookup after
    // this one's insert and finds the meeting by room.
    auto held = co_await RoomLocks::lock(locks, sala.live_meeting_id);
    auto& store = app.state<storage::Store>();
    auto found = co_await lib::run_blocking([&] { return juntar(store, sala); });
    if (!found) co_return found.error();
    if (found->changed) meetings::avisar(app);
    co_return std::move(found->meeting);
}

} // namespace zel::live
