#pragma once
// Backups on the server: the backend hands out the key, reserves an upload address in object
// storage, confirms uploads, lists backups and hands out download addresses; the container
// goes straight between this machine and object storage, and is sealed and opened only here.
#include "backup/container.hpp"
#include "backup/error.hpp"
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::backup {

namespace json = zel::json;

// One saved backup as the interface lists it (`sizeBytes`: the server's `size`).
struct BackupInfo {
    std::string id;
    std::string created_at;
    std::uint64_t size_bytes = 0;

    friend bool operator==(const BackupInfo&, const BackupInfo&) = default;
};

constexpr auto describe(json::Tag<BackupInfo>) {
    return json::record<BackupInfo>("BackupEntry",
        json::required("id", &BackupInfo::id),
        json::required("createdAt", &BackupInfo::created_at),
        json::required("sizeBytes", &BackupInfo::size_bytes));
}

// The backup key in memory only for the length of one command; wiped when dropped.
struct Key {
    Bytes bytes;
    std::uint8_t version = 0;

    Key() = default;
    Key(Bytes b, std::uint8_t v) : bytes(std::move(b)), version(v) {}
    Key(Key&&) noexcept = default;
    Key& operator=(Key&&) noexcept = default;
    ~Key();
};

// GET /backups.
boost::asio::awaitable<BackupResult<std::vector<BackupInfo>>> list_backups(lib::AppHandle app);

// GET /backups/key (with `version` when a particular version is wanted).
boost::asio::awaitable<BackupResult<Key>> fetch_key(lib::AppHandle app, std::optional<std::uint8_t> version);

// Key; the dump, gzip and seal into a spool file a piece at a time; reserve, PUT from the
// spool, confirm: the server's list after the confirmation.
boost::asio::awaitable<BackupResult<std::vector<BackupInfo>>> create_backup(lib::AppHandle app);

// Download into a spool file, open it with the key of the container's version (checked whole
// first, then read again while the local tables are replaced in one transaction); then
// "notebook:changed" and "chats:changed".
boost::asio::awaitable<BackupResult<void>> restore_backup(lib::AppHandle app, std::string id);

// Logs warn "backup falhou" and answers the error's code.
std::string failed(const BackupError& error);

} // namespace zel::backup
