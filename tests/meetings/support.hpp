#pragma once
// The catalogue tests' set-up: a signed-in user (ana.souza@zel.app), a fresh store, the fake
// backend with the server's copy of meetings and rooms and the catalogue's routes, and short
// request time-outs.
#include "meetings/room_lookups.hpp"
#include "fake_backend/catalog_routes.hpp"
#include "fake_backend/sync_routes.hpp"
#include "sync/requests.hpp"
#include "workspace/support.hpp"

#include <chrono>
#include <memory>

namespace zel::test {

class CatalogFixture : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        server = std::make_unique<fake::SyncServer>(*fake);
        catalog = std::make_unique<fake::CatalogRoutes>(*fake, *server);
        using std::chrono::milliseconds;
        polls = app.manage(std::make_shared<meetings::PollTimeouts>(
            meetings::PollTimeouts{milliseconds(2000), milliseconds(2000)}));
        timeouts = app.manage(std::make_shared<sync::Timeouts>(sync::Timeouts{milliseconds(2000), milliseconds(2000)}));
    }

    // A stored meeting; `room` links it to a live room.
    domain::Meeting add(std::string id, std::int64_t started_at_ms, std::string title = "Reunião",
                        std::optional<std::string> room = std::nullopt) {
        auto m = meeting(std::move(id), std::move(title));
        m.started_at_ms = started_at_ms;
        EXPECT_TRUE(store->insert_meeting(m));
        if (room) EXPECT_TRUE(store->set_live_room(m.id, *room));
        return m;
    }

    // The answer of a call that must succeed, as compact JSON.
    std::string ok_json(std::string name, std::string args = "{}") {
        auto [ok, value] = invoke(std::move(name), std::move(args));
        EXPECT_TRUE(ok) << json::write(value);
        return json::write(value);
    }

    std::size_t requests(std::string_view method, std::string_view path) const { return fake->count(method, path); }

    // Every request time-out made `ms` long: the polled ones in all, the others without a byte.
    void short_time_outs(std::chrono::milliseconds ms) {
        *polls = meetings::PollTimeouts{ms, ms};
        *timeouts = sync::Timeouts{ms, ms};
    }

    std::unique_ptr<fake::SyncServer> server;    // the server's copies and rooms
    std::unique_ptr<fake::CatalogRoutes> catalog; // room deletion and costs
    std::shared_ptr<meetings::PollTimeouts> polls;
    std::shared_ptr<sync::Timeouts> timeouts;
};

} // namespace zel::test
