#include "meetings/joining.hpp"

#include "lib/clock.hpp"
#include "lib/runtime.hpp"
#include "lib/text_caps.hpp"
#include "lib/trim.hpp"
#include "lib/uuid.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"

#include <mutex>

namespace zel::meetings {

using boost::asio::awaitable;

namespace {

// One join at a time: two calls for the same room would otherwise both find no meeting and
// each create one.
struct JoinLock {
    std::mutex mutex;
};

struct Joined {
    domain::Meeting meeting;
    bool changed = false; // a meeting was linked or created
};

// Steps 1-4 under the join lock; the first store failure ends them (writes made stay).
// `join` with the event and key already cleaned.
storage::Result<Joined> find_or_create(storage::Store& store, const JoinArgs& join) {
    const auto& room = join.live_meeting_id;
    const auto& event = join.calendar_event_id;
    const auto& key = join.meeting_key;
    // 1. The room's meeting, unchanged.
    ZEL_TRY(auto linked, store.meeting_by_room(room));
    if (linked) {
        ZEL_TRY(auto meeting, store.get_meeting(*linked));
        if (meeting) return Joined{std::move(*meeting), false};
    }
    // 2-3. A meeting of the same calendar event, else of the same meeting key, now linked.
    auto adopt = [&](storage::Result<std::optional<domain::Meeting>> found) -> std::optional<storage::Result<Joined>> {
        // By hand: the lookup answers inside an optional, none meaning "try the next key".
        if (!found) return storage::Result<Joined>(found.error());
        if (!*found) return std::nullopt;
        auto set = store.set_live_room((*found)->id, room);
        // By hand: the lookup answers inside an optional, none meaning "try the next key".
        if (!set) return storage::Result<Joined>(set.error());
        return storage::Result<Joined>(Joined{std::move(**found), true});
    };
    if (event) {
        if (auto joined = adopt(store.meeting_by_event(*event))) return std::move(*joined);
    }
    if (key) {
        if (auto joined = adopt(store.meeting_by_key(*key))) return std::move(*joined);
    }
    // 4. A new meeting for the room.
    domain::Meeting meeting;
    meeting.id = lib::new_uuid();
    meeting.title = std::string(lib::capped(join.title.value_or(""), lib::max_title_chars, "title"));
    meeting.started_at_ms = store.now_ms();
    meeting.calendar_event_id = event;
    meeting.project_id = join.project_id;
    meeting.meeting_type_id = join.meeting_type_id;
    if (auto inserted = store.insert_meeting(meeting); !inserted) return inserted.error();
    if (auto set = store.set_live_room(meeting.id, room); !set) return set.error();
    if (key) {
        if (auto set = store.set_meeting_key(meeting.id, *key); !set) return set.error();
    }
    return Joined{std::move(meeting), true};
}

} // namespace

awaitable<lib::Outcome<domain::Meeting>> join_live_meeting(lib::AppHandle app, JoinArgs args) {
    // The key without white space around it, none when nothing is left; an empty event id is none.
    if (args.meeting_key) {
        if (lib::blank(*args.meeting_key)) args.meeting_key.reset();
        else args.meeting_key = std::string(lib::trim(*args.meeting_key));
    }
    if (args.calendar_event_id && args.calendar_event_id->empty()) args.calendar_event_id.reset();

    auto& store = app.state<storage::Store>();
    auto lock = app.states().emplace<JoinLock>();
    auto store_step = [&] {
        std::lock_guard guard(lock->mutex);
        return find_or_create(store, args);
    };
    ZEL_CO_TRY(auto joined, meetings::answered("join_live_meeting", co_await lib::run_blocking(store_step)));
    if (joined.changed) meetings::notify_changed(app);
    co_return std::move(joined.meeting);
}

} // namespace zel::meetings
