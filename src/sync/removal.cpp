#include "sync/removal.hpp"

#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"
#include "sync/events.hpp"
#include "sync/hooks.hpp"

#include <algorithm>

namespace zel::sync {

std::optional<std::string> gravando_agora(const lib::AppHandle& app) {
    auto ganchos = app.try_state<Ganchos>();
    if (!ganchos || !ganchos->gravando) return std::nullopt;
    return ganchos->gravando();
}

boost::asio::awaitable<Texto<void>> apagar_copia(lib::AppHandle app, std::string meeting_id) {
    // 1-2. DELETE with the id as a query value.
    backend::FormPairs query{{"id", meeting_id}};
    ZEL_CO_TRY(auto reply, co_await pedir_ao_backend(app, "DELETE", "/meetings/sync", std::nullopt, std::move(query)));
    // 3. Accepted: the queue row goes too; the local meeting stays.
    if (!reply.ok()) co_return respondeu(reply.status);
    auto& store = app.state<storage::Store>();
    co_await lib::run_blocking([&] { (void)store.dequeue_meeting(meeting_id); });
    co_return Texto<void>();
}

std::uint64_t apagar_aqui_todas(const lib::AppHandle& app, const std::vector<std::string>& ids) {
    auto removed = remover_aqui(app, ids);
    return removed ? *removed : 0;
}

storage::Result<std::uint64_t> remover_aqui(const lib::AppHandle& app, const std::vector<std::string>& ids) {
    // 1.
    if (ids.empty()) return std::uint64_t{0};
    auto ganchos = app.try_state<Ganchos>();
    // 2. The recording of one of them stops first.
    if (ganchos && ganchos->gravando && ganchos->parar_gravacao) {
        auto gravando = ganchos->gravando();
        if (gravando && std::find(ids.begin(), ids.end(), *gravando) != ids.end()) ganchos->parar_gravacao(app);
    }
    // 3. A note watch on one of them ends.
    if (ganchos && ganchos->largar_nota) {
        for (const auto& id : ids) {
            if (ganchos->largar_nota(id))
                log::info("sync", "deixou de acompanhar a nota: a reunião foi apagada", {{"reuniao", id}});
        }
    }
    // 4. One deletion for all of them.
    auto& store = app.state<storage::Store>();
    auto removed = store.delete_meetings(ids);
    if (!removed) {
        log::warn("sync", "as cópias das reuniões apagadas não saíram daqui", {{"error", storage::text(removed.error())}});
        return removed.error();
    }
    // 5-6.
    for (const auto& id : ids) {
        (void)store.dequeue_meeting(id);
        lib::emit(app, meetings_deleted, ReuniaoApagada{id});
    }
    meetings::avisar(app);
    // 7.
    log::info("sync", "reuniões apagadas — as cópias daqui saíram", {{"quantas", *removed}});
    return *removed;
}

std::uint64_t apagar_aqui(const lib::AppHandle& app, const std::string& id) {
    return apagar_aqui_todas(app, std::vector<std::string>{id});
}

} // namespace zel::sync
