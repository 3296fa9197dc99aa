#pragma once
// The backend's side of backups, for tests and the standalone program: the key (by version:
// the server can rotate it and still hand out an older version when asked), the reservation
// of an upload address in the loopback object storage, the confirmation that keeps the three
// most recent backups, the list and the download address.
//
//   fake::ObjectStorage bucket(fake);
//   fake::BackupServer backups(fake, bucket);
//   backups.rotate_key();                        // a new key, version + 1
#include "fake_backend.hpp"
#include "object_storage.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::fake {

class BackupServer {
public:
    BackupServer(FakeBackend& fake, ObjectStorage storage);

    // A new random key under the next version; the older ones stay known.
    void rotate_key();
    std::uint8_t key_version() const;
    // The raw key bytes of a version (the current one when none is given).
    std::string key(std::optional<std::uint8_t> version = std::nullopt) const;
    // Only the current key is handed out, whatever version is asked (a server before versions).
    void answer_current_key_only(bool only);

    struct Entry {
        std::string id;
        std::string created_at;
        std::uint64_t size = 0;
    };
    std::vector<Entry> entries() const;
    // The object key a backup's container is stored under.
    std::string object_key(const std::string& id) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zel::fake
