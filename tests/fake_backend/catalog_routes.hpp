#pragma once
// Routes of the meeting catalogue in the fake backend, beside the server's copy of meetings
// and rooms (SyncServer, whose rooms they use): the deletion of a room (only by one of its
// participants) and the costs of rooms, meetings and projects.
//
//   fake::SyncServer server(fake);
//   fake::CatalogRoutes catalog(fake, server);
//   catalog.set_project_cost("p1", 12.5);
#include "fake_backend.hpp"
#include "sync_routes.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zel::fake {

class CatalogRoutes {
public:
    using Json = nlohmann::ordered_json;

    CatalogRoutes(FakeBackend& fake, SyncServer& server);

    // The cost objects answered for a room or a meeting, and the dollars of a project.
    void set_room_cost(const std::string& room, Json cost);
    void set_meeting_cost(const std::string& meeting, Json cost);
    void set_project_cost(const std::string& project, double usd);

    struct Costs {
        std::mutex mutex;
        std::map<std::string, Json> rooms;
        std::map<std::string, Json> meetings;
        std::map<std::string, double> projects;
    };

private:
    std::shared_ptr<Costs> costs_;
};

} // namespace zel::fake
