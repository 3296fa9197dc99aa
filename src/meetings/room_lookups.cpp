#include "meetings/room_lookups.hpp"

#include "meetings/common.hpp"
#include "domain/json/strict.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"
#include "sync/loop.hpp"

namespace zel::meetings {

using boost::asio::awaitable;

const PollTimeouts& poll_timeouts(const lib::AppHandle& app) { return *app.states().emplace<PollTimeouts>(); }

awaitable<lib::Outcome<std::optional<std::string>>> meeting_room(storage::Store& store, std::string meeting_id) {
    auto store_step = [&] { return store.live_room(meeting_id); };
    ZEL_CO_TRY(auto room, meetings::answered("meeting_room", co_await lib::run_blocking(store_step)));
    co_return room;
}

awaitable<lib::Outcome<std::vector<RoomParticipant>>> room_presence(lib::AppHandle app, std::string meeting_id) {
    std::vector<RoomParticipant> out;
    // 1. No room: nobody, and nothing is asked.
    auto room = co_await room_of(app, meeting_id);
    if (!room) co_return out;
    // 2-5. The room's present participants, in its order; any failure is nobody.
    auto present = co_await sync::present_in_room(app, *room, poll_timeouts(app).presence);
    if (!present) co_return out;
    for (auto& p : *present) out.push_back(RoomParticipant{std::move(p.email), std::move(p.name)});
    co_return out;
}

awaitable<lib::Outcome<lib::Json>> meeting_cost(lib::AppHandle app, std::string meeting_id) {
    auto nothing = [] { return lib::Outcome<lib::Json>(boost::system::in_place_value, lib::Json()); };
    // 1-2. The room's cost, or the meeting's own when it has no room.
    auto room = co_await room_of(app, meeting_id);
    auto path = room ? sync::route_path({"live", "meetings", *room, "cost"}) : sync::route_path({"meetings", meeting_id, "cost"});
    if (!path) co_return nothing();
    // 3-4. Whatever the backend answers, unchanged; null on any failure.
    auto cost = co_await sync::request(app, std::move(*path), poll_timeouts(app).cost);
    if (!cost) co_return nothing();
    co_return lib::Outcome<lib::Json>(boost::system::in_place_value, json::without_repeats(*cost));
}

awaitable<lib::Outcome<std::optional<double>>> project_cost(lib::AppHandle app, std::vector<std::string> project_ids) {
    // The ids joined with "," and form-encoded as one query value; any failure is null.
    auto usd = co_await sync::projects_cost(app, std::move(project_ids), poll_timeouts(app).cost);
    if (!usd) co_return std::optional<double>();
    co_return std::optional<double>(*usd);
}

} // namespace zel::meetings
