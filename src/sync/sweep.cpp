#include "sync/sweep.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"
#include "sync/removal.hpp"
#include "sync/room.hpp"
#include "sync/types.hpp"
#include "sync/upload.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace zel::sync {

using boost::asio::awaitable;
using Links = std::vector<std::pair<std::string, std::string>>; // (meeting id, room id)

namespace {

awaitable<TextResult<Links>> links(storage::Store& store) {
    auto read = co_await lib::run_blocking([&] { return store.rooms_here(); });
    // By hand: sync's failures are log texts (std::string), which nothing converts into.
    if (!read) co_return std::string(storage::text(read.error()));
    co_return std::move(*read);
}

// Rank of a copy: most segments first, then the earlier start; unreadable sorts last.
struct Set {
    std::string id;
    std::int64_t segments = 0;
    std::int64_t start = std::numeric_limits<std::int64_t>::max();
};

Set set(storage::Store& store, const std::string& id) {
    Set p{id};
    if (auto b = store.segment_bounds(id)) p.segments = b->first;
    if (auto m = store.get_meeting(id); m && *m) p.start = (*m)->started_at_ms;
    return p;
}

const RoomState* state_of(const std::vector<RoomStateWithId>& rooms, const std::string& room) {
    for (const auto& r : rooms)
        if (r.id == room) return &r.state;
    return nullptr;
}

} // namespace

awaitable<TextResult<void>> merge_duplicates(lib::AppHandle app) {
    auto& store = app.state<storage::Store>();
    ZEL_CO_TRY(auto read, co_await links(store));
    // Group by room, keeping the store's order inside each group.
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& [meeting, room] : read) groups[room].push_back(meeting);
    for (const auto& group : groups) {
        const auto& members = group.second; // named, not bound: the lambdas below capture it
        if (members.size() < 2) continue;
        // 1.
        auto ranked = co_await lib::run_blocking([&] {
            std::vector<Set> out;
            for (const auto& id : members) out.push_back(set(store, id));
            std::stable_sort(out.begin(), out.end(), [](const Set& a, const Set& b) {
                if (a.segments != b.segments) return a.segments > b.segments;
                return a.start < b.start;
            });
            return out;
        });
        // 2. Each other copy loses its server copy first; only then is it merged.
        const auto& kept = ranked.front().id;
        for (std::size_t k = 1; k < ranked.size(); ++k) {
            const auto leaving = ranked[k].id;
            auto deleted = co_await delete_remote_copy(app, leaving);
            if (!deleted) continue;
            co_await lib::run_blocking([&] { (void)merge_copies(app, kept, leaving); });
        }
    }
    co_return TextResult<void>();
}

awaitable<TextResult<void>> sweep_deleted(lib::AppHandle app) {
    auto& store = app.state<storage::Store>();
    // 1.
    ZEL_CO_CHECK(co_await merge_duplicates(app));
    // 2.
    ZEL_CO_TRY(auto read, co_await links(store));
    std::vector<std::string> rooms;
    for (const auto& link : read) rooms.push_back(link.second);
    std::sort(rooms.begin(), rooms.end());
    rooms.erase(std::unique(rooms.begin(), rooms.end()), rooms.end());
    // 3. The token is checked even with nothing to ask.
    {
        auto tokens = app.try_state<backend::IdentityTokens>();
        if (!tokens) co_return std::string("sem sessão neste app");
        auto token = co_await tokens->identity_token(app);
        // By hand: sync's failures are log texts (std::string), which nothing converts into.
        if (!token) co_return token.error().message;
    }
    // 4. One request per slice; nothing is applied before every slice has answered.
    std::vector<std::string> deleted;
    std::vector<RoomStateWithId> states;
    for (std::size_t at = 0; at < rooms.size(); at += ROOMS_PER_REQUEST) {
        auto end = std::min(rooms.size(), at + ROOMS_PER_REQUEST);
        lib::Json body = lib::Json::object();
        body["rooms"] = std::vector<std::string>(rooms.begin() + static_cast<std::ptrdiff_t>(at),
                                                 rooms.begin() + static_cast<std::ptrdiff_t>(end));
        ZEL_CO_TRY(auto reply, co_await backend_request(app, "POST", "/meetings/deleted", json::write(body)));
        if (!reply.ok()) co_return answered(reply.status);
        auto answer = json::from_text<DeletedList>(reply.body);
        // By hand: sync's failures are log texts (std::string), which nothing converts into.
        if (!answer) co_return answer.error().message;
        deleted.insert(deleted.end(), answer->deleted.begin(), answer->deleted.end());
        if (answer->rooms) states.insert(states.end(), answer->rooms->begin(), answer->rooms->end());
    }
    const std::set<std::string> gone(deleted.begin(), deleted.end());

    // 5. Room states.
    co_await lib::run_blocking([&] {
        for (const auto& [meeting, room] : read)
            if (const auto* e = state_of(states, room)) apply_state(app, meeting, *e);
    });
    // 6. Deletions, in the order of the links.
    std::vector<std::string> removed;
    for (const auto& [meeting, room] : read)
        if (gone.contains(room)) removed.push_back(meeting);
    co_await lib::run_blocking([&] { (void)delete_local_all(app, removed); });
    // 7. Newer enhanced notes, at most 30 rooms a sweep.
    std::vector<std::pair<std::string, std::string>> newer;
    co_await lib::run_blocking([&] {
        for (const auto& [meeting, room] : read) {
            if (newer.size() >= ENHANCED_PER_SWEEP) break;
            if (gone.contains(room)) continue;
            const auto* e = state_of(states, room);
            if (!e || !e->enhanced_at_ms) continue;
            auto m = store.get_meeting(meeting);
            if (!m || !*m) continue;
            if (!(*m)->enhanced_at_ms || *(*m)->enhanced_at_ms < *e->enhanced_at_ms) newer.emplace_back(meeting, room);
        }
    });
    for (const auto& item : newer) {
        const auto& meeting = item.first;
        const auto& room = item.second;
        auto state = co_await room_state(app, room);
        if (!state) {
            log::warn("sync", "não deu para trazer a melhorada da sala", {{"error", state.error()}, {"sala", room}});
            continue;
        }
        co_await lib::run_blocking([&] { (void)apply_enhanced(app, meeting, *state); });
    }
    // 8.
    co_return TextResult<void>();
}

} // namespace zel::sync
