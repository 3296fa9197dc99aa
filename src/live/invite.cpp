// Inviting people into a meeting's room.
#include "attendance/attendance.hpp"
#include "auth/session.hpp"
#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "live/live.hpp"
#include "storage/store.hpp"

namespace zel::live {

namespace api = zel::backend::api;

namespace {

// Request body, written as {"people": [...]}.
struct Invitation {
    std::vector<LivePerson> people;
};
constexpr auto describe(json::Tag<Invitation>) {
    return json::record<Invitation>("Chamado", json::required("people", &Invitation::people));
}

} // namespace

boost::asio::awaitable<void> invite(lib::AppHandle app, std::string meeting_id, std::vector<LivePerson> people) {
    // 1. The meeting's room.
    auto store = app.try_state<storage::Store>();
    if (!store) co_return;
    auto room = co_await lib::run_blocking([&] { return store->live_room(meeting_id); });
    // Three cases end here without a request or a log line: the read failed, the meeting has no
    // room, or the stored room id is empty.
    if (!room || !*room || (*room)->empty()) co_return;
    const std::string room_id = **room;
    auto path = api::join_path({"live", "meetings", room_id, "participants"});
    if (!path) co_return;
    // 2. Only people of the organisation.
    Invitation body;
    // Accepted entries are moved out, so `people` must not be read after this loop. The filter
    // sits here so that lists from invite_present_attendees pass through it too.
    for (auto& p : people)
        if (auth::is_allowed_domain(p.email)) body.people.push_back(std::move(p));
    if (body.people.empty()) co_return;
    // 3-4.
    api::Route route;
    route.method = "POST";
    route.path = *path;
    route.json_body = json::to_text(body);
    route.total_timeout = std::chrono::seconds(10);
    auto reply = co_await api::request(app, std::move(route));
    // 5.
    if (!reply) {
        // The missing session is tested before the kind, so it gets its own message. These log
        // lines are the only trace of a failure, since the coroutine returns nothing.
        const auto p = api::classify(reply.error());
        if (p.no_token)
            log::warn("live", "sem sessão para chamar alguém para a sala", {{"sala", room_id}});
        else if (p.kind == api::Problem::Kind::Unreachable)
            log::warn("live", "o chamado não chegou à sala", {{"sala", room_id}, {"error", p.detail}});
        else
            log::warn("live", "a sala recusou o chamado", {{"sala", room_id}, {"status", p.status}});
        co_return;
    }
    log::info("live", "chamou gente para a sala", {{"sala", room_id}, {"quantos", body.people.size()}});
}

// `store` is held by reference across the first wait and read on a blocking thread, so it must
// outlive that read; invite then looks the store up again through `app`.
boost::asio::awaitable<void> invite_present_attendees(lib::AppHandle app, storage::Store& store,
                                                      std::string meeting_id) {
    // 1-2. The present people with an e-mail.
    auto people = co_await lib::run_blocking([&] { return attendance::of(store, meeting_id); });
    std::vector<LivePerson> pairs;
    // A failed attendance read leaves `pairs` empty, and invite then ends without sending a
    // request.
    if (people)
        for (const auto& p : *people)
            if (p.present && p.person.email) pairs.push_back(LivePerson{*p.person.email, p.person.name});
    // 3.
    co_await invite(app, std::move(meeting_id), std::move(pairs));
}

} // namespace zel::live
