#pragma once
// The image tests' set-up: a signed-in application with its store, the fake backend's board
// file stores over its loopback object storage, and data URLs of a given size.
#include "fake_backend/board_routes.hpp"
#include "fake_backend/object_storage.hpp"
#include "lib/base64.hpp"
#include "workspace/support.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {

using Json = nlohmann::ordered_json;

// A PNG data URL of `size` zero bytes.
inline std::string zeros_png(std::size_t size) {
    return "data:image/png;base64," + lib::base64_encode(std::string(size, '\0'));
}

class ImagesFixture : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        bucket = std::make_unique<fake::ObjectStorage>(*fake);
        boards = std::make_unique<fake::BoardServer>(*fake, *bucket);
    }

    // Calls a command with these arguments.
    std::pair<bool, json::Value> call_with(const std::string& command, const Json& args) {
        return invoke(command, args.dump());
    }
    std::string code_with(const std::string& command, const Json& args) { return code_of(command, args.dump()); }

    // Requests to the backend's file routes and to object storage.
    std::size_t file_requests() const {
        std::size_t n = 0;
        for (const auto& r : fake->requests())
            n += r.path.find("/files") != std::string::npos || r.path.starts_with("/objetos/") ? 1 : 0;
        return n;
    }
    std::vector<fake::Request> storage_requests() const {
        std::vector<fake::Request> out;
        for (auto& r : fake->requests())
            if (r.path.starts_with("/objetos/")) out.push_back(r);
        return out;
    }

    std::unique_ptr<fake::ObjectStorage> bucket;
    std::unique_ptr<fake::BoardServer> boards;
};

} // namespace zel::test
