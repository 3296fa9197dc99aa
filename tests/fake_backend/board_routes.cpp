#include "board_routes.hpp"

#include "auth/session.hpp"
#include "lib/clock.hpp"

#include <nlohmann/json.hpp>

#include <mutex>

namespace zel::fake {

using Json = nlohmann::ordered_json;

struct BoardServer::State {
    mutable std::mutex mutex;
    ObjectStorage storage;
    std::vector<Notice> notices; // oldest first
    std::vector<std::string> read_marks;
    std::vector<Announced> announced;
    int next = 1;

    explicit State(ObjectStorage s) : storage(std::move(s)) {}

    std::size_t unread() const {
        std::size_t n = 0;
        for (const auto& x : notices) n += x.read_at ? 0 : 1;
        return n;
    }
};

namespace {

Reply error(int status, const char* code) { return Reply::json(status, Json{{"error", code}}.dump()); }

bool signed_in(const Request& r) { return auth::read_claims(r.bearer()).has_value(); }

Json optional_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json notice_json(const BoardServer::Notice& n) {
    return Json{{"id", n.id},
                {"kind", n.kind},
                {"actor", {{"name", n.actor_name}, {"email", n.actor_email}}},
                {"board", {{"id", n.board_id}, {"title", n.board_title}}},
                {"card", {{"id", n.card_id}, {"title", n.card_title}}},
                {"snippet", optional_text(n.snippet)},
                {"createdAt", n.created_at},
                {"readAt", optional_text(n.read_at)}};
}

} // namespace

std::string BoardServer::object_key(std::string_view place, std::string_view owner, std::string_view file_id) {
    return std::string(place) + "/" + std::string(owner) + "/" + std::string(file_id);
}

BoardServer::BoardServer(FakeBackend& fake, ObjectStorage storage)
    : fake_(&fake), state_(std::make_shared<State>(std::move(storage))) {
    auto s = state_;

    // One file store per place: the board's files and the live room's files.
    auto files = [&fake, s](const std::string& prefix, const std::string& place) {
        fake.route("POST", prefix + "/{owner}/files", [s, place](const Request& r) {
            if (!signed_in(r)) return error(401, "unauthorized");
            auto body = Json::parse(r.body, nullptr, false);
            if (!body.is_object() || !body.contains("fileId") || !body["fileId"].is_string() ||
                !body.contains("mimeType") || !body["mimeType"].is_string() || !body.contains("size") ||
                !body["size"].is_number_unsigned())
                return error(400, "parametro_invalido");
            Announced a{place, r.params.at("owner"), body["fileId"].get<std::string>(),
                        body["mimeType"].get<std::string>(), body["size"].get<std::uint64_t>()};
            std::lock_guard lock(s->mutex);
            auto url = s->storage.presign("PUT", object_key(place, a.owner, a.file_id));
            s->announced.push_back(std::move(a));
            return Reply::json(200, Json{{"uploadUrl", url}}.dump());
        });
        auto one = [s, place](const Request& r) {
            if (!signed_in(r)) return error(401, "unauthorized");
            auto key = object_key(place, r.params.at("owner"), r.params.at("fileId"));
            std::lock_guard lock(s->mutex);
            if (!s->storage.object(key)) return error(404, "arquivo_ausente");
            if (r.method == "DELETE") {
                s->storage.remove(key);
                return Reply::empty(204);
            }
            return Reply::json(200, Json{{"url", s->storage.presign("GET", key)}}.dump());
        };
        fake.route("GET", prefix + "/{owner}/files/{fileId}", one);
        fake.route("DELETE", prefix + "/{owner}/files/{fileId}", one);
    };
    files("/api/v1/boards", "boards");
    files("/api/v1/live/meetings", "rooms");

    fake.route("GET", "/api/v1/boards/notifications", [s](const Request& r) {
        if (!signed_in(r)) return error(401, "unauthorized");
        std::lock_guard lock(s->mutex);
        Json list = Json::array();
        for (auto it = s->notices.rbegin(); it != s->notices.rend(); ++it) list.push_back(notice_json(*it));
        return Reply::json(200, Json{{"notifications", list}, {"unread", s->unread()}}.dump());
    });
    fake.route("POST", "/api/v1/boards/notifications/read", [s, &fake](const Request& r) {
        if (!signed_in(r)) return error(401, "unauthorized");
        auto body = Json::parse(r.body, nullptr, false);
        if (!body.is_object()) return error(400, "parametro_invalido");
        const auto now = lib::iso_utc(fake.now_ms());
        std::lock_guard lock(s->mutex);
        if (body.value("all", false) == true) {
            s->read_marks.push_back("*");
            for (auto& n : s->notices)
                if (!n.read_at) n.read_at = now;
        } else if (body.contains("ids") && body["ids"].is_array()) {
            for (const auto& id : body["ids"]) {
                if (!id.is_string()) return error(400, "parametro_invalido");
                s->read_marks.push_back(id.get<std::string>());
                for (auto& n : s->notices)
                    if (n.id == id.get<std::string>() && !n.read_at) n.read_at = now;
            }
        } else {
            return error(400, "parametro_invalido");
        }
        return Reply::json(200, Json{{"unread", s->unread()}}.dump());
    });
}

std::string BoardServer::add_notice(Notice notice) {
    std::lock_guard lock(state_->mutex);
    if (notice.id.empty()) notice.id = "aviso-" + std::to_string(state_->next++);
    if (notice.created_at.empty()) notice.created_at = lib::iso_utc(fake_->now_ms());
    state_->notices.push_back(notice);
    return notice.id;
}

std::vector<BoardServer::Notice> BoardServer::notices() const {
    std::lock_guard lock(state_->mutex);
    return state_->notices;
}

std::vector<std::string> BoardServer::read_marks() const {
    std::lock_guard lock(state_->mutex);
    return state_->read_marks;
}

std::vector<BoardServer::Announced> BoardServer::announced() const {
    std::lock_guard lock(state_->mutex);
    return state_->announced;
}

} // namespace zel::fake
