#pragma once
// The catalogue tests' set-up: a signed-in user (ana.souza@zel.app), a fresh store, the fake
// backend with the catalogue's routes, and short request time-outs.
#include "fake_backend/catalog_routes.hpp"
#include "meetings/sala.hpp"
#include "workspace/support.hpp"

#include <chrono>

namespace zel::test {

class CatalogFixture : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        rooms = fake::install_catalog_routes(*fake);
        using std::chrono::milliseconds;
        timeouts = app.manage(std::make_shared<meetings::RequestTimeouts>(
            meetings::RequestTimeouts{milliseconds(2000), milliseconds(2000), milliseconds(2000)}));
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

    std::shared_ptr<fake::CatalogRooms> rooms;
    std::shared_ptr<meetings::RequestTimeouts> timeouts; // set before a call to shorten them
};

} // namespace zel::test
