#pragma once
// The minutes tests' set-up: a signed-in application against the fake backend, with its
// minutes routes and object storage, and the events the commands sent.
#include "minutes/minutes.hpp"
#include "fake_backend/minutes_routes.hpp"
#include "fake_backend/object_storage.hpp"
#include "workspace/support.hpp"

#include <string>
#include <vector>

namespace zel::test {

class MinutesFixture : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        bucket = std::make_unique<fake::ObjectStorage>(*fake);
        minutes = std::make_unique<fake::MinutesServer>(*fake, *bucket);
    }

    // The payloads of one event, in the order sent.
    std::vector<std::string> sent(std::string_view event) const {
        std::vector<std::string> out;
        for (const auto& e : events->sent())
            if (e.event == event) out.push_back(e.payload);
        return out;
    }

    // The requests that reached the backend's API (sign-in traffic left out).
    std::vector<fake::Request> api_requests() const {
        std::vector<fake::Request> out;
        for (auto& r : fake->requests())
            if (r.path.rfind("/api/v1/", 0) == 0) out.push_back(r);
        return out;
    }

    std::unique_ptr<fake::ObjectStorage> bucket;
    std::unique_ptr<fake::MinutesServer> minutes;
};

} // namespace zel::test
