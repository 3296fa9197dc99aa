/*
 * Looks up a meeting's live room in the local store.
 */
#include "meetings/common.hpp"

#include "lib/runtime.hpp"
#include "storage/store.hpp"

namespace zel::meetings {

boost::asio::awaitable<std::optional<std::string>> room_of(lib::AppHandle app, std::string meeting_id) {
    auto& store = app.state<storage::Store>();
    auto room = co_await lib::run_blocking([&] { return store.live_room(meeting_id); });
    // An empty stored id counts as none too, so `delete_room` gets no empty path segment.
    if (!room || !*room || (*room)->empty()) co_return std::nullopt;
    co_return **room;
}

} // namespace zel::meetings
