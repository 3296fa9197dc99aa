#include "meetings/common.hpp"

#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "meetings/events.hpp"
#include "meetings/sala.hpp"
#include "storage/store.hpp"

#include <optional>

namespace zel::meetings {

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

// A text or null under `key` of `from`; `present` says whether it held one.
std::optional<std::string> text_or_null(const lib::Json& from, std::string_view key, bool& present) {
    const auto* v = json::find(from, key);
    present = v != nullptr && (v->is_null() || v->is_string());
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

// The accepted change, written to the local copy with the values the room's state now holds
// (the change's own where the state does not name them).
void aplicar_local(storage::Store& store, const std::string& meeting_id, const lib::Json& change,
                   const lib::Json& state) {
    auto value = [&](std::string_view key, bool& present) {
        if (!json::find(change, key)) {
            present = false;
            return std::optional<std::string>();
        }
        auto held = text_or_null(state, key, present);
        return present ? held : text_or_null(change, key, present);
    };
    bool present = false;
    auto type = value("meetingTypeId", present);
    if (present) (void)store.set_meeting_type(meeting_id, type);
    auto project = value("projectId", present);
    if (present) (void)store.set_meeting_project(meeting_id, project);
    auto group = value("groupId", present);
    if (present) (void)store.set_meeting_group(meeting_id, group);
    auto title = value("title", present);
    if (present && title) (void)store.update_meeting(meeting_id, title, std::nullopt, std::nullopt);
}

} // namespace

boost::asio::awaitable<boost::system::result<Mudanca, std::string>> mudar_reuniao(lib::AppHandle app,
                                                                                  std::string meeting_id,
                                                                                  lib::Json change) {
    auto store = app.try_state<storage::Store>();
    if (!store) co_return Mudanca::NaoEnviada;
    auto room = co_await room_of(app, meeting_id);
    if (!room || room->empty()) co_return Mudanca::NaoEnviada;

    auto state = co_await mudar_sala(app, *room, change);
    if (!state) {
        if (state.error().refused) co_return state.error().text;
        log::warn("meetings", "a mudança não chegou à sala", {{"error", state.error().text}, {"reuniao", meeting_id}});
        co_return std::string("sync_offline");
    }
    co_await lib::run_blocking([&] { aplicar_local(*store, meeting_id, change, *state); });
    avisar(app);
    lib::Json notice = lib::Json::object();
    notice["type"] = "meeting";
    notice["reclassified"] = true;
    (void)para_a_sala_de(app, meeting_id, notice);
    co_return Mudanca::Aplicada;
}

} // namespace zel::meetings
