#include "meetings/room_lookups.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/runtime.hpp"
#include "meetings/common.hpp"
#include "meetings/sala.hpp"
#include "storage/store.hpp"

namespace zel::meetings {

namespace api = backend::api;
using boost::asio::awaitable;

namespace {

// The part of a room's state that presence reads; every other key is ignored.
struct Resposta {
    std::vector<PresenteNaSala> participants;
};
constexpr auto describe(json::Tag<Resposta>) {
    return json::record<Resposta>("Resposta", json::required("participants", &Resposta::participants));
}

// A project cost answer.
struct Custo {
    double usd = 0;
};
constexpr auto describe(json::Tag<Custo>) { return json::record<Custo>("Custo", json::required("usd", &Custo::usd)); }

} // namespace

std::vector<PresenteNaSala> so_presentes(std::vector<PresenteNaSala> participants) {
    std::erase_if(participants, [](const PresenteNaSala& p) { return !p.present; });
    return participants;
}

awaitable<lib::Outcome<std::optional<std::string>>> meeting_room(storage::Store& store, std::string meeting_id) {
    auto room = co_await lib::run_blocking([&] { return store.live_room(meeting_id); });
    if (!room) co_return lib::fail(to_ui("meeting_room", room.error()));
    co_return std::move(*room);
}

awaitable<lib::Outcome<std::vector<RoomParticipant>>> room_presence(lib::AppHandle app, std::string meeting_id) {
    std::vector<RoomParticipant> out;
    // 1. No room: nobody, and nothing is asked.
    auto room = co_await room_of(app, meeting_id);
    if (!room) co_return out;
    // 2-5. The room's state; any failure is nobody.
    auto path = api::join_path({"live", "meetings", *room});
    if (!path) co_return out;
    auto state = co_await ask_json(app, *path, request_timeouts(app).presence);
    if (!state) co_return out;
    auto read = json::from_value<Resposta>(*state);
    if (!read) co_return out;
    for (auto& p : so_presentes(std::move(read->participants)))
        out.push_back(RoomParticipant{std::move(p.email), std::move(p.name)});
    co_return out;
}

awaitable<lib::Outcome<lib::Json>> meeting_cost(lib::AppHandle app, std::string meeting_id) {
    auto nothing = [] { return lib::Outcome<lib::Json>(boost::system::in_place_value, lib::Json()); };
    // 1-2. The room's cost, or the meeting's own when it has no room.
    auto room = co_await room_of(app, meeting_id);
    auto path = room ? api::join_path({"live", "meetings", *room, "cost"}) : api::join_path({"meetings", meeting_id, "cost"});
    if (!path) co_return nothing();
    // 3-4. Whatever the backend answers, unchanged; null on any failure.
    auto cost = co_await ask_json(app, *path, request_timeouts(app).cost);
    if (!cost) co_return nothing();
    co_return lib::Outcome<lib::Json>(boost::system::in_place_value, json::without_repeats(*cost));
}

awaitable<lib::Outcome<std::optional<double>>> project_cost(lib::AppHandle app, std::vector<std::string> project_ids) {
    std::string ids;
    for (std::size_t i = 0; i < project_ids.size(); ++i) {
        if (i) ids += ',';
        ids += project_ids[i];
    }
    api::Route route;
    route.path = "/projects/cost";
    route.query = {{"ids", std::move(ids)}};
    route.total_timeout = request_timeouts(app).cost;
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) co_return std::optional<double>();
    auto cost = json::from_text<Custo>(reply->body);
    if (!cost) co_return std::optional<double>();
    co_return std::optional<double>(cost->usd);
}

} // namespace zel::meetings
