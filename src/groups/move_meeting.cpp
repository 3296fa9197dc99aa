// A meeting's place in a group, decided on the server.
#include "groups/groups.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "sync/upload.hpp"

namespace zel::groups {

namespace api = zel::backend::api;

boost::asio::awaitable<GroupsResult<lib::Json>> move_meeting(lib::AppHandle app, std::string meeting_id,
                                                             std::optional<std::string> group_id,
                                                             std::chrono::milliseconds limit) {
    // 1.
    lib::Json body = lib::Json::object();
    body["groupId"] = group_id ? lib::Json(*group_id) : lib::Json(nullptr);
    ZEL_CO_TRY(auto path, api::join_path({"meetings", meeting_id}));
    // 2.
    auto first = co_await fetch(app, "PATCH", path, body, limit);
    // 3. The server does not know the meeting (or its copy has no project yet): upload it and
    // send the change once more.
    if (!first && first.error().kind() == GroupsError::Kind::Server &&
        (first.error().code() == "nao_encontrada" || first.error().code() == "sem_projeto")) {
        log::info("grupos", "subindo a reunião antes de mexer no grupo",
                  {{"reuniao", meeting_id}, {"code", first.error().code()}});
        auto sent = co_await sync::send(app, meeting_id);
        if (!sent) {
            log::warn("grupos", "não deu para subir a reunião", {{"error", sent.error().text()}, {"reuniao", meeting_id}});
            co_return first.error();
        }
        co_return co_await fetch(app, "PATCH", path, std::move(body), limit);
    }
    // 4.
    co_return first;
}

} // namespace zel::groups
