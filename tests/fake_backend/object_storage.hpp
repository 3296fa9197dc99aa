#pragma once
// A loopback object storage for presigned transfers: an address carries its signature in the
// query, as real presigned addresses do, and is good for one method and one object. PUT
// stores the body with its Content-Type, GET answers both (application/octet-stream when the
// PUT named none); a wrong or missing signature is answered 403.
//
//   fake::ObjectStorage bucket(fake);
//   auto put = bucket.presign("PUT", "backups/1");    // http://127.0.0.1:<port>/objetos/backups%2F1?X-Amz-…
//   bucket.object("backups/1");                         // the bytes stored, if any
#include "fake_backend.hpp"

#include <memory>
#include <optional>
#include <string>

namespace zel::fake {

class ObjectStorage {
public:
    explicit ObjectStorage(FakeBackend& fake);

    std::string presign(const std::string& method, const std::string& key);
    std::optional<std::string> object(const std::string& key) const;
    // The Content-Type the object was stored with, if it had one.
    std::optional<std::string> content_type(const std::string& key) const;
    void put(const std::string& key, std::string bytes, std::optional<std::string> content_type = std::nullopt);
    void remove(const std::string& key);
    // The next transfers are answered with this status instead (0: normally again).
    void fail_with(int status);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::string base_;
};

} // namespace zel::fake
