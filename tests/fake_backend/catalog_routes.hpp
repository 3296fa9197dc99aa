#pragma once
// Routes of the meeting catalogue in the fake backend: a live room's state (GET, PATCH), its
// enhanced notes (PUT, taken only against the room's current version), its deletion (DELETE,
// only by a participant), the costs of rooms, meetings and projects, and the deletion of the
// server's synced copy of a meeting. Tests seed rooms and costs through the handle and script
// other replies with `FakeBackend::script`; the standalone program adds rooms with
// POST /__fake/catalog/rooms {"id", …room state}.
#include "fake_backend.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace zel::fake {

class CatalogRooms {
public:
    using Json = nlohmann::ordered_json;

    // A room with its state: "title", "projectId", "meetingTypeId", "groupId",
    // "classificationHidden", "enhancedNotes", "enhancedAtMs", "participants" ([{email, name,
    // present}]); keys left out get their empty values.
    void put_room(const std::string& id, Json state);
    std::optional<Json> room(const std::string& id) const;
    // The cost objects answered for a room or a meeting, and the dollars of a project.
    void set_room_cost(const std::string& room, Json cost);
    void set_meeting_cost(const std::string& meeting, Json cost);
    void set_project_cost(const std::string& project, double usd);
    // The meetings whose synced copy the server holds.
    void put_copy(const std::string& meeting_id);
    bool has_copy(const std::string& meeting_id) const;

private:
    friend void install_catalog_routes_on(FakeBackend&, const std::shared_ptr<CatalogRooms>&);
    mutable std::mutex mutex_;
    std::map<std::string, Json> rooms_;
    std::map<std::string, Json> room_costs_;
    std::map<std::string, Json> meeting_costs_;
    std::map<std::string, double> project_costs_;
    std::set<std::string> copies_;
    std::int64_t last_version_ = 0;
};

std::shared_ptr<CatalogRooms> install_catalog_routes(FakeBackend& fake);

} // namespace zel::fake
