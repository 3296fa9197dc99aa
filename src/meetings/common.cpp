#include "meetings/common.hpp"

#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "meetings/events.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"
#include "sync/room.hpp"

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

boost::asio::awaitable<boost::system::result<Mudanca, std::string>> mudar_reuniao(lib::AppHandle app,
                                                                                  std::string meeting_id,
                                                                                  lib::Json change) {
    auto store = app.try_state<storage::Store>();
    if (!store) co_return Mudanca::NaoEnviada;
    auto room = co_await lib::run_blocking([&] { return store->live_room(meeting_id); });
    if (!room || !*room || (*room)->empty()) co_return Mudanca::NaoEnviada;

    auto state = co_await sync::mudar_sala(app, **room, std::move(change));
    if (!state) {
        if (state.error().tipo == sync::ErroDaSala::Tipo::Recusa) co_return state.error().texto;
        log::warn("meetings", "a mudança não chegou à sala", {{"error", state.error().texto}, {"reuniao", meeting_id}});
        co_return std::string("sync_offline");
    }
    // The local copy follows the room's answer ("meetings:changed" comes with it).
    co_await lib::run_blocking([&] { sync::aplicar_estado(app, meeting_id, *state); });
    lib::Json notice = lib::Json::object();
    notice["type"] = "meeting";
    notice["reclassified"] = true;
    (void)para_a_sala_de(app, meeting_id, notice);
    co_return Mudanca::Aplicada;
}

} // namespace zel::meetings
