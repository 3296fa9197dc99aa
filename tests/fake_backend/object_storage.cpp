/*
 * Keeps objects in memory and answers PUT and GET for them on the fake backend's routes, admitting
 * a request by the signature its address carries. presign hands out a signature and records the
 * method and key it is good for, and the route handler looks that record up before it touches an
 * object. The handler and the public methods work on one shared state, each under its mutex, so a
 * test can read or change objects between transfers.
 */
#include "object_storage.hpp"

#include <openssl/rand.h>

#include <map>
#include <mutex>

namespace zel::fake {

struct ObjectStorage::State {
    mutable std::mutex mutex;
    struct Object {
        std::string bytes;
        std::optional<std::string> content_type;
    };
    std::map<std::string, Object> objects;
    // Entries are not used up by a transfer, so one address works for repeated requests.
    std::map<std::string, std::pair<std::string, std::string>> signatures; // signature → (method, key)
    int fail_status = 0;
};

namespace {

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, so that the shift gives an index from 0 to 15; the byte 0xAF becomes "af".
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

ObjectStorage::ObjectStorage(FakeBackend& fake) : state_(std::make_shared<State>()), base_(fake.url()) {
    // The routes hold their own reference, so the state outlives this object while they are
    // installed.
    auto s = state_;
    auto serve = [s](const Request& r) {
        const auto& key = r.params.at("key");
        std::lock_guard lock(s->mutex);
        // Comes before the signature check, so a failing transfer gets this status whatever its
        // signature, and a PUT stores nothing.
        if (s->fail_status) return Reply::text(s->fail_status, "<Error><Code>InternalError</Code></Error>", "application/xml");
        auto sig = s->signatures.find(r.query_value("X-Amz-Signature").value_or(""));
        if (sig == s->signatures.end() || sig->second != std::make_pair(r.method, key))
            return Reply::text(403, "<Error><Code>SignatureDoesNotMatch</Code></Error>", "application/xml");
        if (r.method == "PUT") {
            // Replaces the whole object: a PUT without a Content-Type also drops the earlier one.
            s->objects[key] = State::Object{r.body, r.header("Content-Type")};
            return Reply::empty(200);
        }
        auto it = s->objects.find(key);
        if (it == s->objects.end()) return Reply::text(404, "<Error><Code>NoSuchKey</Code></Error>", "application/xml");
        return Reply::text(200, it->second.bytes, it->second.content_type.value_or("application/octet-stream"));
    };
    fake.route("PUT", "/objetos/{key}", serve);
    fake.route("GET", "/objetos/{key}", serve);
}

std::string ObjectStorage::presign(const std::string& method, const std::string& key) {
    auto signature = random_hex(32);
    {
        std::lock_guard lock(state_->mutex);
        state_->signatures[signature] = {method, key};
    }
    auto segment = backend::path_segment(key);
    // A key that gives no segment is sent as "_", which the handler compares with the signed key.
    return base_ + "/objetos/" + (segment ? *segment : std::string("_")) +
           "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Expires=600&X-Amz-Signature=" + signature;
}

std::optional<std::string> ObjectStorage::object(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->objects.find(key);
    if (it == state_->objects.end()) return std::nullopt;
    return it->second.bytes;
}

std::optional<std::string> ObjectStorage::content_type(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->objects.find(key);
    if (it == state_->objects.end()) return std::nullopt;
    return it->second.content_type;
}

// Stores directly, with neither a signature nor the failure status in play.
void ObjectStorage::put(const std::string& key, std::string bytes, std::optional<std::string> content_type) {
    std::lock_guard lock(state_->mutex);
    state_->objects[key] = State::Object{std::move(bytes), std::move(content_type)};
}

void ObjectStorage::remove(const std::string& key) {
    std::lock_guard lock(state_->mutex);
    state_->objects.erase(key);
}

// Holds for every transfer until it is called again with 0.
void ObjectStorage::fail_with(int status) {
    std::lock_guard lock(state_->mutex);
    state_->fail_status = status;
}

} // namespace zel::fake
