#include "live/create.hpp"

#include "domain/json/strict.hpp"
#include "groups/groups.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/text_caps.hpp"
#include "lib/trim.hpp"
#include "lib/uuid.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"
#include "sync/upload.hpp"

namespace zel::live {

namespace asio = boost::asio;

namespace {

// How long the group move of a new meeting may take, each request (the dialog waits for it).
constexpr std::chrono::seconds group_move_limit{15};

} // namespace

asio::awaitable<lib::Outcome<domain::Meeting>> create_meeting(lib::AppHandle app,
                                                              std::optional<NewMeeting> new_meeting) {
    auto& store = app.state<storage::Store>();
    NewMeeting n = new_meeting ? std::move(*new_meeting) : NewMeeting{};

    // 1-3. The meeting, inserted (the store's trigger queues it for upload).
    domain::Meeting m;
    m.id = lib::new_uuid();
    m.title = std::string(lib::capped(n.title.value_or(""), lib::max_title_chars, "title"));
    m.started_at_ms = n.started_at_ms ? *n.started_at_ms : app.clock().now_ms();
    if (n.attendees) m.attendees = std::move(*n.attendees);
    m.calendar_event_id = n.calendar_event_id;
    m.project_id = n.project_id;
    auto store_step = [&] { return store.insert_meeting(m); };
    ZEL_CO_CHECK(meetings::answered("create_meeting", co_await lib::run_blocking(store_step)));

    // 4. The key. The meeting exists and is queued by now: a key that could not be written
    //    is logged, and the meeting is still answered (a retry would make a second one).
    if (n.meeting_key) {
        auto key = std::string(lib::trim(*n.meeting_key));
        if (!key.empty()) {
            auto written = co_await lib::run_blocking([&] { return store.set_meeting_key(m.id, key); });
            if (!written) (void)meetings::to_ui("create_meeting", written.error());
        }
    }

    // 5.
    meetings::notify_changed(app);

    // 6. The group of the page it was created from, best effort.
    if (n.group_id && !lib::blank(*n.group_id)) {
        auto sent = co_await sync::send(app, m.id);
        if (!sent)
            log::warn("meetings", "a reunião nova não subiu; o grupo fica para depois", {{"error", sent.error().text()}});
        auto moved = co_await groups::move_meeting(app, m.id, n.group_id, group_move_limit);
        if (!moved) {
            log::warn("meetings", "a reunião nova ficou sem o grupo da página", {{"error", moved.error().code()}});
        } else {
            auto written = co_await lib::run_blocking([&] { return store.set_meeting_group(m.id, n.group_id); });
            if (!written)
                log::warn("meetings", "grupo aceito no servidor, espelho local não",
                          {{"error", storage::text(written.error())}});
            m.group_id = n.group_id;
            meetings::notify_changed(app);
        }
    }

    // 7.
    co_return std::move(m);
}

} // namespace zel::live
