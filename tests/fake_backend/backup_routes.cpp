/*
 * Plays the backup side of a fake HTTP backend. A client first reserves an id and upload address,
 * puts its file in object storage, then confirms the id; from then on the backup is listed and can
 * be downloaded. Random keys are kept by version beside this and handed out in base64. Route
 * handlers and public methods share one State and lock its mutex before touching it; the handlers
 * own it jointly, so it lives on while a route still refers to it.
 */
#include "backup_routes.hpp"

#include "replies.hpp"

#include "lib/clock.hpp"
#include "lib/base64.hpp"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <map>
#include <mutex>

namespace zel::fake {

using Json = nlohmann::ordered_json;

struct BackupServer::State {
    mutable std::mutex mutex;
    ObjectStorage storage;
    std::map<std::uint8_t, std::string> keys;
    std::uint8_t version = 0;
    bool current_only = false;
    std::vector<Entry> entries;    // newest first
    // An id enters here when reserved and stays after confirmation, so being present does not mean
    // being listed.
    std::map<std::string, std::string> reserved; // id → object key
    // Not turned back when a backup is dropped, so ids are not reused.
    int next = 1;

    explicit State(ObjectStorage s) : storage(std::move(s)) {}

    // The string gets its full 32 bytes first because RAND_bytes writes into that buffer. The
    // bytes may include zeros, so use the size, not a C string.
    std::string new_key() {
        std::string key(32, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), 32);
        return key;
    }

    // Takes no lock; the calling handler already holds the mutex, which is not recursive.
    Json list() const {
        Json out = Json::array();
        for (const auto& e : entries) out.push_back(Json{{"id", e.id}, {"createdAt", e.created_at}, {"size", e.size}});
        return Json{{"backups", out}};
    }
};

namespace {

std::string b64(const std::string& raw) {
    return lib::base64_encode(raw);
}

using replies::error;

} // namespace

BackupServer::BackupServer(FakeBackend& fake, ObjectStorage storage)
    : state_(std::make_shared<State>(std::move(storage))) {
    auto s = state_;
    // Version 0 needs its key before the key route exists, because that route looks it up with
    // at().
    s->keys[0] = s->new_key();

    fake.route("GET", "/api/v1/backups", [s](const Request&) {
        std::lock_guard lock(s->mutex);
        return Reply::json(200, s->list().dump());
    });
    fake.route("POST", "/api/v1/backups", [s](const Request&) {
        std::lock_guard lock(s->mutex);
        auto id = "bk-" + std::to_string(s->next++);
        auto key = "backups/" + id;
        s->reserved[id] = key;
        return Reply::json(200, Json{{"id", id}, {"uploadUrl", s->storage.presign("PUT", key)}}.dump());
    });
    fake.route("POST", "/api/v1/backups/{id}", [s, &fake](const Request& r) {
        const auto& id = r.params.at("id");
        std::lock_guard lock(s->mutex);
        auto it = s->reserved.find(id);
        if (it == s->reserved.end()) return error(404, "backup_nao_encontrado");
        auto stored = s->storage.object(it->second);
        // Reserved but nothing uploaded yet: 409, and the reservation stays, so the client can
        // upload and confirm again.
        if (!stored) return error(409, "backup_nao_enviado");
        s->entries.insert(s->entries.begin(), Entry{id, lib::iso_utc(fake.now_ms()), stored->size()});
        // The three most recent stay.
        while (s->entries.size() > 3) {
            // A copy, since pop_back destroys the entry. The object goes before the reservation
            // because its key is read from there.
            auto old = s->entries.back();
            s->entries.pop_back();
            s->storage.remove(s->reserved[old.id]);
            s->reserved.erase(old.id);
        }
        return Reply::json(200, s->list().dump());
    });
    fake.route("GET", "/api/v1/backups/{id}", [s](const Request& r) {
        const auto& id = r.params.at("id");
        std::lock_guard lock(s->mutex);
        bool listed = false;
        // A reservation alone is not enough: until confirmed, the id answers 404.
        for (const auto& e : s->entries) listed = listed || e.id == id;
        if (!listed) return error(404, "backup_nao_encontrado");
        return Reply::json(200, Json{{"url", s->storage.presign("GET", s->reserved.at(id))}}.dump());
    });
    // (after the "{id}" routes: a later route is matched first)
    fake.route("GET", "/api/v1/backups/key", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        std::uint8_t version = s->version;
        if (auto asked = r.query_value("version"); asked && !s->current_only) {
            int v = std::atoi(asked->c_str());
            // Tested as an int before narrowing: 256 would become 0 as a uint8_t and hand out the
            // key of version 0.
            if (v < 0 || v > 255 || !s->keys.contains(static_cast<std::uint8_t>(v)))
                return error(404, "chave_nao_encontrada");
            version = static_cast<std::uint8_t>(v);
        }
        return Reply::json(200, Json{{"key", b64(s->keys.at(version))}, {"version", version}}.dump());
    });
}

void BackupServer::rotate_key() {
    std::lock_guard lock(state_->mutex);
    // The cast wraps 255 to 0, and the new key then replaces the one stored under 0.
    state_->version = static_cast<std::uint8_t>(state_->version + 1);
    state_->keys[state_->version] = state_->new_key();
}

std::uint8_t BackupServer::key_version() const {
    std::lock_guard lock(state_->mutex);
    return state_->version;
}

std::string BackupServer::key(std::optional<std::uint8_t> version) const {
    std::lock_guard lock(state_->mutex);
    // An unknown version throws std::out_of_range here, where the route answers 404.
    return state_->keys.at(version.value_or(state_->version));
}

void BackupServer::answer_current_key_only(bool only) {
    std::lock_guard lock(state_->mutex);
    state_->current_only = only;
}

std::vector<BackupServer::Entry> BackupServer::entries() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries;
}

std::string BackupServer::object_key(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->reserved.find(id);
    return it == state_->reserved.end() ? std::string() : it->second;
}

} // namespace zel::fake
