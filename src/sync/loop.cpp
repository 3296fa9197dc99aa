#include "sync/loop.hpp"

#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"
#include "sync/hooks.hpp"
#include "sync/removal.hpp"
#include "sync/sweep.hpp"
#include "sync/upload.hpp"

#include <algorithm>

namespace zel::sync {

using boost::asio::awaitable;

bool UltimoAoVivo::passou(const std::string& meeting_id, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!ultimo_ || ultimo_->first != meeting_id) return true;
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - ultimo_->second);
    return elapsed >= INTERVALO_AO_VIVO;
}

void UltimoAoVivo::registrar(const std::string& meeting_id, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    ultimo_.emplace(meeting_id, now);
}

bool passou_do_intervalo(const lib::AppHandle& app, const std::string& meeting_id) {
    return app.states().emplace<UltimoAoVivo>()->passou(meeting_id, app.clock().steady_now());
}

namespace {

// The queue's candidates for this round: meetings that are waiting out their failures are
// passed over, so they never take the place of the others.
awaitable<storage::Result<std::vector<std::string>>> candidatas(storage::Store& store, Laco& laco) {
    std::int64_t waiting = 0;
    for (auto it = laco.tropecos.begin(); it != laco.tropecos.end(); ++it)
        if (it->second.espera_ate > laco.rodadas) ++waiting;
    auto ids = co_await lib::run_blocking([&] { return store.queued_meetings(REUNIOES_POR_RODADA + waiting); });
    if (!ids) co_return ids;
    std::vector<std::string> out;
    for (auto& id : *ids) {
        auto t = laco.tropecos.find(id);
        if (t != laco.tropecos.end() && t->second.espera_ate > laco.rodadas) continue;
        if (static_cast<std::int64_t>(out.size()) == REUNIOES_POR_RODADA) break;
        out.push_back(std::move(id));
    }
    co_return out;
}

// A failed upload: whether the round goes on (the meeting has failed too often and steps aside).
bool tropecou(Laco& laco, const std::string& id, const std::string& texto) {
    auto& t = laco.tropecos[id];
    if (++t.falhas < FALHAS_SEGUIDAS) return false;
    t.espera_ate = laco.rodadas + RODADAS_DE_ESPERA;
    t.falhas = FALHAS_SEGUIDAS - 1; // once back, one more failure sends it aside again
    log::warn("sync", "reunião falhou rodadas seguidas; ela espera e deixa as outras subirem",
              {{"reuniao", id}, {"error", texto}, {"rodadas", RODADAS_DE_ESPERA}});
    return true;
}

} // namespace

awaitable<Texto<void>> uma_rodada(lib::AppHandle app, Laco& laco) {
    auto& store = app.state<storage::Store>();
    auto ao_vivo = app.states().emplace<UltimoAoVivo>();
    // 1-2.
    auto ids = co_await candidatas(store, laco);
    if (!ids) co_return std::string(storage::text(ids.error()));
    if (ids->empty()) co_return Texto<void>();
    // 3.
    const auto gravando = gravando_agora(app);
    // 4.
    for (const auto& id : *ids) {
        const bool ao_vivo_aqui = gravando && *gravando == id;
        if (ao_vivo_aqui && !ao_vivo->passou(id, app.clock().steady_now())) continue;
        // The queue's mark before the upload reads the meeting: a change made meanwhile
        // keeps it queued.
        auto mark = co_await lib::run_blocking([&] { return store.queue_mark(id); });
        auto sent = co_await enviar(app, id);
        if (sent) {
            laco.tropecos.erase(id);
            auto out = co_await lib::run_blocking([&]() -> storage::Result<bool> {
                ZEL_TRY(auto marked, mark);
                return store.dequeue_if_unchanged(id, marked);
            });
            if (!out) {
                log::warn("sync", "reunião enviada continuou na fila", {{"error", storage::text(out.error())}});
            } else if (!*out) {
                log::debug("sync", "a reunião mudou durante o envio; ela fica na fila", {{"reuniao", id}});
            }
            if (ao_vivo_aqui) ao_vivo->registrar(id, app.clock().steady_now());
            continue;
        }
        const auto& falha = sent.error();
        switch (falha.tipo) {
        case FalhaDoEnvio::Tipo::Falhou:
            log::debug("sync", "reunião não subiu", {{"error", falha.detalhe}, {"reuniao", id}});
            if (tropecou(laco, id, falha.detalhe)) continue;
            co_return Texto<void>();
        case FalhaDoEnvio::Tipo::Recusada: {
            laco.tropecos.erase(id);
            auto vezes = co_await lib::run_blocking([&] { return store.refuse_meeting(id); });
            log::warn("sync", "o servidor recusou esta reunião; ela sai da frente da fila",
                      {{"reuniao", id}, {"motivo", falha.detalhe}, {"vezes", vezes ? *vezes : 0}});
            continue;
        }
        case FalhaDoEnvio::Tipo::Apagada:
            laco.tropecos.erase(id);
            co_await lib::run_blocking([&] { (void)apagar_aqui(app, id); });
            continue;
        case FalhaDoEnvio::Tipo::JaExiste:
            laco.tropecos.erase(id);
            co_await lib::run_blocking([&] { adotar_copia(app, id, falha.detalhe); });
            continue;
        }
    }
    // 5.
    co_return Texto<void>();
}

awaitable<void> rodada(lib::AppHandle app, std::stop_token stop) {
    auto& store = app.state<storage::Store>();
    // 1.
    auto refused = co_await lib::run_blocking([&] { return store.refused_count(); });
    if (!refused) {
        log::debug("sync", "não deu para contar as recusadas", {{"error", storage::text(refused.error())}});
    } else if (*refused > 0) {
        log::warn("sync", "reuniões que o servidor recusou; elas tentam de novo a cada seis horas",
                  {{"quantas", *refused}});
    }
    // 2.
    Laco laco;
    // 3.
    for (;;) {
        co_await lib::sleep_for(PERIODO);
        if (stop.stop_requested() || app.stopping()) co_return;
        // 4.
        if (laco.rodadas % VARREDURA_A_CADA == 0) {
            auto swept = co_await varrer_apagadas(app);
            if (!swept)
                log::debug("sync", "a varredura das reuniões apagadas não completou", {{"error", swept.error()}});
        }
        ++laco.rodadas;
        // 5.
        auto done = co_await uma_rodada(app, laco);
        if (!done) log::debug("sync", "rodada de sincronização não completou", {{"error", done.error()}});
    }
}

void comecar(const lib::AppHandle& app) { app.spawn(rodada(app, app.runtime().root_stop())); }

awaitable<Texto<lib::Json>> pedir(lib::AppHandle app, std::string path, std::chrono::milliseconds total) {
    using R = Texto<lib::Json>; // (spelt out: a JSON value converts from a text too)
    auto body = co_await ler_rota(std::move(app), std::move(path), {}, total);
    if (!body) co_return R(boost::system::in_place_error, body.error());
    auto value = json::parse(*body);
    if (!value) co_return R(boost::system::in_place_error, value.error().message);
    co_return R(boost::system::in_place_value, std::move(*value));
}

awaitable<Texto<double>> custo_dos_projetos(lib::AppHandle app, std::vector<std::string> project_ids,
                                            std::chrono::milliseconds total) {
    std::string ids;
    for (const auto& id : project_ids) {
        if (!ids.empty()) ids += ',';
        ids += id;
    }
    backend::FormPairs query{{"ids", std::move(ids)}};
    ZEL_CO_TRY(auto body, co_await ler_rota(std::move(app), "/projects/cost", std::move(query), total));
    auto custo = json::from_text<Custo>(body);
    if (!custo) co_return custo.error().message;
    co_return custo->usd;
}

awaitable<Texto<std::vector<PresenteNaSala>>> presentes_na_sala(lib::AppHandle app, std::string room,
                                                                 std::chrono::milliseconds total) {
    ZEL_CO_TRY(auto path, caminho({"live", "meetings", room}));
    ZEL_CO_TRY(auto body, co_await ler_rota(std::move(app), std::move(path), {}, total));
    auto read = json::from_text<Participantes>(body);
    if (!read) co_return read.error().message;
    so_presentes(read->participants);
    co_return std::move(read->participants);
}

void so_presentes(std::vector<PresenteNaSala>& participants) {
    std::erase_if(participants, [](const PresenteNaSala& p) { return !p.present; });
}

} // namespace zel::sync
