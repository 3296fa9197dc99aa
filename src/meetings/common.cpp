#include "meetings/common.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "meetings/events.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

#include <optional>

namespace zel::meetings {

namespace api = zel::backend::api;

void avisar(const lib::AppHandle& app) {
    try {
        lib::emit(app, meetings_changed, nullptr);
    } catch (...) {
        // a failed notice changes nothing
    }
}

std::string to_ui(std::string_view op, storage::StorageError error) {
    log::warn("meetings", "operação de banco falhou", {{"op", op}, {"error", storage::text(error)}});
    return std::string(storage::code(error));
}

bool para_a_sala_de(const lib::AppHandle&, std::string_view, const lib::Json&) {
    // No room socket is kept open by this build yet (recording and the shared-note follower
    // register theirs here when they exist): nothing to queue on.
    return false;
}

namespace {

std::optional<std::string> text_or_null(const lib::Json& change, std::string_view key, bool& present) {
    const auto* v = json::find(change, key);
    present = v != nullptr && (v->is_null() || v->is_string());
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

// The accepted change, written to the local copy.
void aplicar_local(storage::Store& store, const std::string& meeting_id, const lib::Json& change) {
    bool present = false;
    auto type = text_or_null(change, "meetingTypeId", present);
    if (present) (void)store.set_meeting_type(meeting_id, type);
    auto project = text_or_null(change, "projectId", present);
    if (present) (void)store.set_meeting_project(meeting_id, project);
    auto group = text_or_null(change, "groupId", present);
    if (present) (void)store.set_meeting_group(meeting_id, group);
    auto title = text_or_null(change, "title", present);
    if (present && title) (void)store.update_meeting(meeting_id, title, std::nullopt, std::nullopt);
}

} // namespace

boost::asio::awaitable<boost::system::result<Mudanca, std::string>> mudar_reuniao(lib::AppHandle app,
                                                                                  std::string meeting_id,
                                                                                  lib::Json change) {
    auto store = app.try_state<storage::Store>();
    if (!store) co_return Mudanca::NaoEnviada;
    auto room = co_await lib::run_blocking([&] { return store->live_room(meeting_id); });
    if (!room || !*room || (*room)->empty()) co_return Mudanca::NaoEnviada;

    auto path = api::join_path({"live", "meetings", **room});
    if (!path) {
        log::warn("meetings", "a mudança não chegou à sala", {{"error", path.error().text}, {"reuniao", meeting_id}});
        co_return std::string("sync_offline");
    }
    api::Route route;
    route.method = "PATCH";
    route.path = *path;
    route.json_body = json::write(change);
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) {
        auto problem = api::classify(reply.error());
        if (problem.refused_by_server())
            co_return problem.server_code.empty() ? std::string("recusado") : problem.server_code;
        log::warn("meetings", "a mudança não chegou à sala", {{"error", problem.detail}, {"reuniao", meeting_id}});
        co_return std::string("sync_offline");
    }
    co_await lib::run_blocking([&] { aplicar_local(*store, meeting_id, change); });
    avisar(app);
    lib::Json notice = lib::Json::object();
    notice["type"] = "meeting";
    notice["reclassified"] = true;
    (void)para_a_sala_de(app, meeting_id, notice);
    co_return Mudanca::Aplicada;
}

} // namespace zel::meetings
