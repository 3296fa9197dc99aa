#include "meetings/deletion.hpp"

#include "meetings/common.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"
#include "sync/removal.hpp"
#include "sync/requests.hpp"

#include <algorithm>

namespace zel::meetings {

using boost::asio::awaitable;
using ServerStep = zel::Result<std::vector<std::string>, std::string>;

namespace {

// Whether the room must be deleted: the meeting has one and no other meeting here shares it.
awaitable<std::optional<std::string>> room_to_delete(lib::AppHandle app, const std::string& meeting_id) {
    auto room = co_await room_of(app, meeting_id);
    if (!room) co_return std::nullopt;
    auto& store = app.state<storage::Store>();
    auto rooms = co_await lib::run_blocking([&] { return store.rooms_here(); });
    if (rooms) {
        for (const auto& [other, other_room] : *rooms)
            if (other != meeting_id && other_room == *room) co_return std::nullopt;
    }
    co_return room;
}

// DELETE "/live/meetings/{room}": deleted (or already gone), "nao_participa", or the text of
// the failure.
struct RoomDeletion {
    bool done = false;
    bool not_a_participant = false;
    std::string failure;
};

awaitable<RoomDeletion> delete_room(lib::AppHandle app, const std::string& room) {
    auto path = sync::route_path({"live", "meetings", room});
    // By hand: a room deletion answers what was done with the failure, not the failure alone.
    if (!path) co_return RoomDeletion{false, false, path.error()};
    auto reply = co_await sync::backend_request(app, "DELETE", std::move(*path));
    // By hand: a room deletion answers what was done with the failure, not the failure alone.
    if (!reply) co_return RoomDeletion{false, false, reply.error()};
    if (reply->ok() || reply->status == 404) co_return RoomDeletion{true, false, {}};
    if (reply->status == 403) co_return RoomDeletion{false, true, {}};
    co_return RoomDeletion{false, false, "o servidor respondeu " + std::to_string(reply->status)};
}

} // namespace

awaitable<ServerStep> delete_on_server(lib::AppHandle app, std::string meeting_id) {
    // 1-3. The room, unless the meeting has none or another copy here still uses it.
    if (auto room = co_await room_to_delete(app, meeting_id)) {
        auto deleted = co_await delete_room(app, *room);
        if (deleted.not_a_participant) co_return std::string("nao_participa");
        if (!deleted.done) {
            // 4.
            log::warn("meetings", "a reunião não foi apagada no servidor", {{"error", deleted.failure}, {"reuniao", meeting_id}});
            co_return std::string("sync_offline");
        }
    }
    // 5. The server's synced copy. A server that holds none (the meeting was deleted before its
    //    first upload, or the server refused to store it) has nothing to delete: the meeting
    //    goes from here alone, rather than failing every time it is asked.
    auto copy = co_await sync::delete_remote_copy_if_held(app, meeting_id);
    if (!copy) {
        log::warn("meetings", "a cópia no servidor não foi apagada", {{"error", copy.error()}, {"reuniao", meeting_id}});
        co_return std::string("sync_offline");
    }
    if (!*copy) log::info("meetings", "a reunião não estava no servidor: sai só daqui", {{"reuniao", meeting_id}});
    co_return ServerStep(boost::system::in_place_value, std::vector<std::string>{meeting_id});
}

awaitable<lib::Outcome<std::uint64_t>> delete_meetings(lib::AppHandle app, std::vector<std::string> ids) {
    // 1. The server steps in order; the first failure ends them.
    std::vector<std::string> done;
    std::optional<std::string> failure;
    for (const auto& id : ids) {
        auto step = co_await delete_on_server(app, id);
        if (!step) {
            failure = step.error();
            break;
        }
        done.insert(done.end(), step->begin(), step->end());
    }
    // 2-3. What the server let go leaves this machine too, each id once.
    std::sort(done.begin(), done.end());
    done.erase(std::unique(done.begin(), done.end()), done.end());
    // 4. A local removal that failed is reported: those meetings are gone from the server
    //    but still here.
    ZEL_CO_TRY(auto removed, co_await lib::run_blocking([&] { return sync::remove_local(app, done); }));
    if (failure) co_return lib::fail(std::move(*failure));
    co_return removed;
}

awaitable<lib::Outcome<void>> delete_meeting(lib::AppHandle app, std::string id) {
    auto step = co_await delete_on_server(app, id);
    // By hand: the room's answer is already the interface's code, as text.
    if (!step) co_return lib::fail(step.error());
    ZEL_CO_CHECK(co_await lib::run_blocking([&] { return sync::remove_local(app, *step); }));
    co_return lib::Outcome<void>{};
}

} // namespace zel::meetings
