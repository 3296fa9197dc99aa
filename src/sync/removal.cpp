/*
 * Deletes meetings on two separate paths. The remote one sends a DELETE to the server and, once
 * accepted, drops the upload-queue row. The local one, which the other local functions funnel into
 * through remove_local, ends whatever still uses the meetings, deletes them in one store call and
 * only then tells the interface. Both reach recordings and notes solely through the optional
 * Hooks.
 */
#include "sync/removal.hpp"

#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"
#include "sync/events.hpp"
#include "sync/hooks.hpp"

#include <algorithm>

namespace zel::sync {

std::optional<std::string> recording_now(const lib::AppHandle& app) {
    auto hooks = app.try_state<Hooks>();
    // Calling an empty std::function throws, so an unset hook is treated like missing hooks.
    if (!hooks || !hooks->recording) return std::nullopt;
    return hooks->recording();
}

boost::asio::awaitable<TextResult<bool>> delete_remote_copy_if_held(lib::AppHandle app, std::string meeting_id) {
    // 1-2. DELETE with the id as a query value.
    backend::FormPairs query{{"id", meeting_id}};
    ZEL_CO_TRY(auto reply, co_await backend_request(app, "DELETE", "/meetings/sync", std::nullopt, std::move(query)));
    // Must come before the ok() check, which would report a missing copy as an ordinary failure.
    if (reply.status == 404) co_return false;
    // 3. Accepted: the queue row goes too; the local meeting stays.
    if (!reply.ok()) co_return answered(reply.status);
    auto& store = app.state<storage::Store>();
    // A failed dequeue is ignored: the server's copy is already gone and the answer stays true.
    co_await lib::run_blocking([&] { (void)store.dequeue_meeting(meeting_id); });
    co_return true;
}

boost::asio::awaitable<TextResult<void>> delete_remote_copy(lib::AppHandle app, std::string meeting_id) {
    ZEL_CO_TRY(const bool held, co_await delete_remote_copy_if_held(std::move(app), std::move(meeting_id)));
    // No copy to delete is a failure here: the queue row stays.
    if (!held) co_return answered(404);
    co_return TextResult<void>();
}

// A failure becomes 0 here, the same as nothing removed; use remove_local to tell them apart.
std::uint64_t delete_local_all(const lib::AppHandle& app, const std::vector<std::string>& ids) {
    auto removed = remove_local(app, ids);
    return removed ? *removed : 0;
}

storage::Result<std::uint64_t> remove_local(const lib::AppHandle& app, const std::vector<std::string>& ids) {
    // 1.
    if (ids.empty()) return std::uint64_t{0};
    auto hooks = app.try_state<Hooks>();
    // 2. The recording of one of them stops first.
    if (hooks && hooks->recording && hooks->stop_recording) {
        // The recording ends before its meeting is deleted, and only if that meeting is in the
        // list.
        auto recording = hooks->recording();
        if (recording && std::find(ids.begin(), ids.end(), *recording) != ids.end()) hooks->stop_recording(app);
    }
    // 3. A note watch on one of them ends.
    if (hooks && hooks->drop_note) {
        for (const auto& id : ids) {
            if (hooks->drop_note(id))
                log::info("sync", "deixou de acompanhar a nota: a reunião foi apagada", {{"reuniao", id}});
        }
    }
    // 4. One deletion for all of them.
    auto& store = app.state<storage::Store>();
    // On failure nothing is dequeued or announced, though the recording and note watch have
    // already ended.
    auto removed = store.delete_meetings(ids);
    if (!removed) {
        log::warn("sync", "as cópias das reuniões apagadas não saíram daqui", {{"error", storage::text(removed.error())}});
        return removed.error();
    }
    // 5-6.
    for (const auto& id : ids) {
        (void)store.dequeue_meeting(id);
        // Sent for each id asked for, even if the store removed fewer.
        lib::emit(app, meetings_deleted, MeetingDeleted{id});
    }
    meetings::notify_changed(app);
    // 7.
    log::info("sync", "reuniões apagadas — as cópias daqui saíram", {{"quantas", *removed}});
    return *removed;
}

std::uint64_t delete_local(const lib::AppHandle& app, const std::string& id) {
    return delete_local_all(app, std::vector<std::string>{id});
}

} // namespace zel::sync
