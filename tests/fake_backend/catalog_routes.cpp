#include "catalog_routes.hpp"

#include "auth/session.hpp"
#include "lib/clock.hpp"
#include "lib/trim.hpp"

#include <algorithm>

namespace zel::fake {

namespace {

using Json = CatalogRooms::Json;

Reply ok(const Json& body) { return Reply::json(200, body.dump()); }
Reply error(int status, const char* code) { return Reply::json(status, Json{{"error", code}}.dump()); }

// Every key of a room's state, with the given values over the empty ones.
Json full_state(Json given) {
    Json state = {{"title", ""},          {"projectId", nullptr},           {"meetingTypeId", nullptr},
                  {"groupId", nullptr},   {"classificationHidden", false}, {"classifiedAt", nullptr},
                  {"enhancedNotes", ""},  {"enhancedAtMs", nullptr},       {"participants", Json::array()}};
    if (given.is_object())
        for (auto& [k, v] : given.items()) state[k] = v;
    return state;
}

std::string caller(const Request& r) {
    auto claims = auth::read_claims(r.bearer());
    if (!claims || !claims->email) return {};
    return lib::lower(*claims->email);
}

bool participant(const Json& room, const std::string& email) {
    for (const auto& p : room["participants"])
        if (p.contains("email") && p["email"].is_string() && lib::lower(p["email"].get<std::string>()) == email)
            return true;
    return false;
}

} // namespace

void CatalogRooms::put_room(const std::string& id, Json state) {
    std::lock_guard lock(mutex_);
    rooms_[id] = full_state(std::move(state));
}

std::optional<Json> CatalogRooms::room(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(id);
    if (it == rooms_.end()) return std::nullopt;
    return it->second;
}

void CatalogRooms::set_room_cost(const std::string& room, Json cost) {
    std::lock_guard lock(mutex_);
    room_costs_[room] = std::move(cost);
}

void CatalogRooms::set_meeting_cost(const std::string& meeting, Json cost) {
    std::lock_guard lock(mutex_);
    meeting_costs_[meeting] = std::move(cost);
}

void CatalogRooms::set_project_cost(const std::string& project, double usd) {
    std::lock_guard lock(mutex_);
    project_costs_[project] = usd;
}

void CatalogRooms::put_copy(const std::string& meeting_id) {
    std::lock_guard lock(mutex_);
    copies_.insert(meeting_id);
}

bool CatalogRooms::has_copy(const std::string& meeting_id) const {
    std::lock_guard lock(mutex_);
    return copies_.count(meeting_id) != 0;
}

void install_catalog_routes_on(FakeBackend& fake, const std::shared_ptr<CatalogRooms>& s) {
    // A stored object by the path's id, or 404 with `missing`.
    auto serve = [s](std::map<std::string, Json> CatalogRooms::*table, const char* param, const char* missing) {
        return [s, table, param, missing](const Request& r) {
            std::lock_guard lock(s->mutex_);
            const auto& objects = (*s).*table;
            auto it = objects.find(r.params.at(param));
            if (it == objects.end()) return error(404, missing);
            return ok(it->second);
        };
    };

    fake.route("GET", "/api/v1/live/meetings/{room}", serve(&CatalogRooms::rooms_, "room", "sala_nao_encontrada"));

    fake.route("PATCH", "/api/v1/live/meetings/{room}", [s](const Request& r) {
        auto change = Json::parse(r.body, nullptr, false);
        if (!change.is_object()) return error(400, "corpo_invalido");
        std::lock_guard lock(s->mutex_);
        auto it = s->rooms_.find(r.params.at("room"));
        if (it == s->rooms_.end()) return error(404, "sala_nao_encontrada");
        for (auto& [key, value] : change.items()) {
            if (key == "title") {
                if (!value.is_string() || lib::blank(value.get<std::string>())) return error(400, "titulo_invalido");
            } else if (key != "projectId" && key != "meetingTypeId" && key != "groupId") {
                return error(400, "campo_desconhecido");
            } else if (!value.is_null() && !value.is_string()) {
                return error(400, "corpo_invalido");
            }
        }
        for (auto& [key, value] : change.items()) it->second[key] = value;
        if (!change.contains("title")) it->second["classifiedAt"] = lib::clock().now_ms();
        return ok(it->second);
    });

    // The edit is taken only against the room's current version (none counts as null).
    fake.route("PUT", "/api/v1/live/meetings/{room}/enhanced", [s](const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("text") || !body["text"].is_string() || !body.contains("baseAtMs"))
            return error(400, "corpo_invalido");
        std::lock_guard lock(s->mutex_);
        auto it = s->rooms_.find(r.params.at("room"));
        if (it == s->rooms_.end()) return error(404, "sem_copia");
        auto& room = it->second;
        if (body["baseAtMs"] != room["enhancedAtMs"]) {
            Json conflict = {{"error", "melhorada_mudou"},
                             {"enhancedNotes", room["enhancedNotes"]},
                             {"enhancedAtMs", room["enhancedAtMs"]}};
            return Reply::json(409, conflict.dump());
        }
        s->last_version_ = std::max(s->last_version_ + 1, lib::clock().now_ms());
        room["enhancedNotes"] = body["text"];
        room["enhancedAtMs"] = s->last_version_;
        return ok(Json{{"enhancedAtMs", s->last_version_}});
    });

    fake.route("DELETE", "/api/v1/live/meetings/{room}", [s](const Request& r) {
        const auto who = caller(r);
        std::lock_guard lock(s->mutex_);
        auto it = s->rooms_.find(r.params.at("room"));
        if (it == s->rooms_.end()) return error(404, "sala_nao_encontrada");
        if (!participant(it->second, who)) return error(403, "nao_participa");
        s->rooms_.erase(it);
        return Reply::empty(204);
    });

    fake.route("GET", "/api/v1/live/meetings/{room}/cost",
               serve(&CatalogRooms::room_costs_, "room", "sala_nao_encontrada"));
    fake.route("GET", "/api/v1/meetings/{id}/cost", serve(&CatalogRooms::meeting_costs_, "id", "nao_encontrada"));

    fake.route("GET", "/api/v1/projects/cost", [s](const Request& r) {
        const auto ids = r.query_value("ids").value_or("");
        std::lock_guard lock(s->mutex_);
        double usd = 0;
        std::size_t start = 0;
        while (start <= ids.size() && !ids.empty()) {
            auto end = ids.find(',', start);
            if (end == std::string::npos) end = ids.size();
            if (auto it = s->project_costs_.find(ids.substr(start, end - start)); it != s->project_costs_.end())
                usd += it->second;
            start = end + 1;
        }
        return ok(Json{{"usd", usd}});
    });

    fake.route("DELETE", "/api/v1/meetings/sync", [s](const Request& r) {
        auto id = r.query_value("id");
        if (!id || id->empty()) return error(400, "sem_id");
        std::lock_guard lock(s->mutex_);
        s->copies_.erase(*id);
        return Reply::empty(204);
    });

    fake.route("POST", "/__fake/catalog/rooms", [s](const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) return error(400, "sem_id");
        const std::string id = body["id"];
        body.erase("id");
        s->put_room(id, std::move(body));
        return Reply::empty(204);
    });
}

std::shared_ptr<CatalogRooms> install_catalog_routes(FakeBackend& fake) {
    auto state = std::make_shared<CatalogRooms>();
    install_catalog_routes_on(fake, state);
    return state;
}

} // namespace zel::fake
