/*
 * Answers the deletion of a room and the cost queries of the meeting catalogue. Setters fill the
 * cost tables behind a shared pointer that the cost handlers also hold, so those routes keep
 * working after the CatalogRoutes object is gone. The deletion handler holds the SyncServer by
 * reference instead, so the server has to live as long as the route can be called.
 */
#include "catalog_routes.hpp"

#include "replies.hpp"

#include "auth/session.hpp"
#include "lib/trim.hpp"

namespace zel::fake {

namespace {

using Json = CatalogRoutes::Json;

using replies::error;
using replies::ok;

using replies::caller;

// `email` must already be lower case, since just the stored address is folded. Entries without a
// text "email" are passed over.
bool participant(const Json& room, const std::string& email) {
    auto people = room.find("participants");
    if (people == room.end() || !people->is_array()) return false;
    for (const auto& p : *people) {
        auto address = p.find("email");
        if (address != p.end() && address->is_string() && lib::lower(address->get<std::string>()) == email) return true;
    }
    return false;
}

} // namespace

CatalogRoutes::CatalogRoutes(FakeBackend& fake, SyncServer& server) : costs_(std::make_shared<Costs>()) {
    fake.route("DELETE", "/api/v1/live/meetings/{room}", [&server](const Request& r) {
        const auto& id = r.params.at("room");
        auto room = server.room(id);
        if (!room || server.room_deleted(id)) return error(404, "sala_nao_encontrada");
        if (!participant(*room, caller(r).value_or(""))) return error(403, "nao_participa");
        server.delete_room(id);
        return Reply::empty(204);
    });

    // A stored cost by the path's id, or 404.
    auto serve = [c = costs_](std::map<std::string, Json> Costs::*table, const char* param, const char* missing) {
        // The member pointer picks the table. `param` and `missing` are kept as bare pointers,
        // which is why the callers pass string literals.
        return [c, table, param, missing](const Request& r) {
            std::lock_guard lock(c->mutex);
            const auto& objects = (*c).*table;
            auto it = objects.find(r.params.at(param));
            if (it == objects.end()) return error(404, missing);
            return ok(it->second);
        };
    };
    fake.route("GET", "/api/v1/live/meetings/{room}/cost", serve(&Costs::rooms, "room", "sala_nao_encontrada"));
    fake.route("GET", "/api/v1/meetings/{id}/cost", serve(&Costs::meetings, "id", "nao_encontrada"));
    fake.route("GET", "/api/v1/projects/cost", [c = costs_](const Request& r) {
        const auto ids = r.query_value("ids").value_or("");
        std::lock_guard lock(c->mutex);
        double usd = 0;
        // Walks the comma list: "p1,p2" reads 0..2, then 3..5, and stops at 6. Unknown ids add
        // nothing and a repeated id counts again, so "p1,p1" at 12.5 answers 25.
        for (std::size_t start = 0; !ids.empty() && start <= ids.size();) {
            auto end = ids.find(',', start);
            if (end == std::string::npos) end = ids.size();
            if (auto it = c->projects.find(ids.substr(start, end - start)); it != c->projects.end()) usd += it->second;
            start = end + 1;
        }
        return ok(Json{{"usd", usd}});
    });
}

void CatalogRoutes::set_room_cost(const std::string& room, Json cost) {
    std::lock_guard lock(costs_->mutex);
    costs_->rooms[room] = std::move(cost);
}

void CatalogRoutes::set_meeting_cost(const std::string& meeting, Json cost) {
    std::lock_guard lock(costs_->mutex);
    costs_->meetings[meeting] = std::move(cost);
}

void CatalogRoutes::set_project_cost(const std::string& project, double usd) {
    std::lock_guard lock(costs_->mutex);
    costs_->projects[project] = usd;
}

} // namespace zel::fake
