/*
 * Carries the still-going question from the first sign that a call ended to the stop of the
 * transcription. start obtains a token and spawns vigiar, which feeds each scan of the microphone
 * to Vigia and asks through perguntar; the room's messages ask through sala_pediu and sala_dormiu.
 * These paths meet in fazer_pergunta, where FimDaCall admits one pending question and a timer is
 * set for its deadline. The answer, the deadline and a vanished reason compete in tirar, and only
 * the one that takes the question out acts. A recording that starts or ends advances the
 * generation, which makes older tokens stale.
 */
#include "call/fim.hpp"

#include "call/apps.hpp"
#include "call/events.hpp"
#include "call/gravacao.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "meetings/base/common.hpp"

#include <algorithm>
#include <exception>
#include <tuple>
#include <vector>

namespace zel::call::fim {

using namespace std::chrono_literals;

namespace {

// Also the resolution of the watch: a release is noticed at the next scan, so the limits below are
// met at the first round at or after them.
constexpr auto pausa = 2s;
constexpr auto duracao_padrao = 30s;       // "call" and "silencio"
constexpr auto uso_de_call = 10s;          // a known call application's use before its release counts
constexpr auto uso_de_outro = 60s;         // any other process's
constexpr auto carencia = 10s;             // how long a release must last

// The watch's state: registered at start-up; made on first use where start-up did not run.
FimDaCall& fim_de(const lib::AppHandle& app) { return *app.states().ensure<FimDaCall>(); }

void avisar(const lib::AppHandle& app, const std::optional<Pergunta>& pergunta) {
    lib::emit(app, question_event, pergunta);
}

} // namespace

// ---- FimDaCall ----

std::pair<std::uint64_t, std::optional<Pendente>> FimDaCall::comecar(std::string meeting_id) {
    std::lock_guard lock(mutex_);
    // The old watcher is not stopped directly: its token no longer matches, so it ends at its next
    // check. The old question is handed back so that the caller can announce its withdrawal
    // outside the lock.
    ++geracao_;
    reuniao_ = std::move(meeting_id);
    return {geracao_, std::exchange(pendente_, std::nullopt)};
}

std::optional<Pendente> FimDaCall::encerrar() {
    std::lock_guard lock(mutex_);
    ++geracao_;
    reuniao_.reset();
    return std::exchange(pendente_, std::nullopt);
}

FimDaCall::Vigiada FimDaCall::vigiada() const {
    std::lock_guard lock(mutex_);
    // Both values are read under one lock, so the meeting belongs to that generation.
    return {geracao_, reuniao_};
}

std::optional<Pendente> FimDaCall::pendente() const {
    std::lock_guard lock(mutex_);
    // A copy, which may be out of date once the lock is released; callers therefore withdraw by id
    // and rely on the result of tirar.
    return pendente_;
}

std::optional<Pergunta> FimDaCall::criar(const Pedido& pedido, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    // The token is compared again under the lock because the recording may have ended since the
    // caller looked. While a question is pending a second one is refused, not queued.
    if (pedido.token != geracao_ || pendente_) return std::nullopt;
    // With now_ms at 1,000,000 and a duration of 30 s, the deadline is 1,030,000; a negative clock
    // counts as 0.
    Pergunta pergunta{++ultimo_id_, pedido.meeting_id, std::string(pedido.motivo), pedido.app,
                      std::max<std::int64_t>(now_ms, 0) + std::chrono::milliseconds(pedido.duracao).count(),
                      pedido.horas};
    pendente_ = Pendente{pergunta, pedido.processo};
    return pergunta;
}

bool FimDaCall::tirar(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Test and removal share one critical section, so of several callers with the same id exactly
    // one gets true.
    if (!pendente_ || pendente_->pergunta.id != id) return false;
    pendente_.reset();
    return true;
}

// ---- Vigia ----

std::optional<std::string> Vigia::passo(Instant now, const Microfones& microfones) {
    // 1. First sightings since each key last appeared.
    for (const auto& key : microfones) usando_.try_emplace(key, now);
    // 2. A process that came back within the grace period is not a release.
    if (soltou_ && microfones.contains(soltou_->first)) soltou_.reset();
    // 3. The released keys: known call applications first, then in byte order.
    std::vector<std::tuple<bool, std::string, Instant>> soltos;
    // The keys are copied out because the loop below erases from usando_. The flag is false for a
    // known application, and false sorts before true.
    for (const auto& [key, desde] : usando_)
        if (!microfones.contains(key)) soltos.emplace_back(!nome_do_app(key).has_value(), key, desde);
    std::sort(soltos.begin(), soltos.end(),
              [](const auto& a, const auto& b) { return std::tie(std::get<0>(a), std::get<1>(a)) <
                                                        std::tie(std::get<0>(b), std::get<1>(b)); });
    // 4. The first that was used long enough is observed; the others are dropped.
    for (const auto& [outro, key, desde] : soltos) {
        // A released key is forgotten whether or not it is observed, so a process that comes back
        // starts a new period of use.
        usando_.erase(key);
        const auto minimo = outro ? uso_de_outro : uso_de_call;
        // Only one release is observed at a time. A known application seen from 0 s and missing at
        // 42 s has 42 s of use, over its 10 s, and is reported from 52 s on if it stays away;
        // another process would have needed 60 s.
        if (!soltou_ && now - desde >= minimo) soltou_ = std::pair{key, now};
    }
    // 5. A release that lasted.
    if (soltou_ && now - soltou_->second >= carencia) return std::exchange(soltou_, std::nullopt)->first;
    return std::nullopt;
}

// ---- operations ----

void start(const lib::AppHandle& app, std::string meeting_id) {
    auto [token, pendente] = fim_de(app).comecar(meeting_id);
    if (pendente) avisar(app, std::nullopt);
    // The captures move into the coroutine's own parameters, so the task does not depend on the
    // lambda's lifetime.
    app.spawn([app, meeting_id = std::move(meeting_id), token = token]() mutable {
        return vigiar(std::move(app), std::move(meeting_id), token);
    });
}

void encerrar(const lib::AppHandle& app) {
    if (fim_de(app).encerrar()) avisar(app, std::nullopt);
}

bool vale(const lib::AppHandle& app, std::uint64_t token) {
    return fim_de(app).vigiada().geracao == token && gravando(app);
}

bool tirar(const lib::AppHandle& app, std::uint64_t id) {
    if (!fim_de(app).tirar(id)) return false;
    avisar(app, std::nullopt);
    return true;
}

void voltou(const lib::AppHandle& app, const Microfones& microfones) {
    auto pendente = fim_de(app).pendente();
    // An empty process key marks a question from the room, which the microphone cannot withdraw.
    if (!pendente || pendente->processo.empty() || !microfones.contains(pendente->processo)) return;
    if (tirar(app, pendente->pergunta.id)) log::info("call", "a call voltou a usar o microfone — pergunta retirada");
}

void perguntar(const lib::AppHandle& app, std::uint64_t token, const std::string& meeting_id,
               const std::string& processo) {
    log::info("call", "a call soltou o microfone: perguntando se a reunião acabou", {{"app", processo}});
    // The display name may be absent; the process key is kept beside the question so that voltou
    // can recognise its return.
    fazer_pergunta(app, Pedido{token, meeting_id, motivo_call, std::nullopt, nome_do_app(processo), processo,
                               duracao_padrao});
}

std::chrono::seconds prazo_da_sala(std::uint64_t prazo_s) {
    // 5 becomes 15, 60 stays 60 and 900 becomes 300. Clamping before the conversion also keeps a
    // huge unsigned value out of the signed seconds.
    return std::chrono::seconds(std::clamp<std::uint64_t>(prazo_s, 15, 300));
}

void sala_pediu(const lib::AppHandle& app, std::uint64_t horas, std::uint64_t prazo_s) {
    auto vigiada = fim_de(app).vigiada();
    if (!vigiada.reuniao || !vale(app, vigiada.geracao)) return;
    log::info("call", "a sala pediu confirmação de que a reunião continua", {{"horas", horas}});
    fazer_pergunta(app, Pedido{vigiada.geracao, *vigiada.reuniao, motivo_hora, horas, std::nullopt, {},
                               prazo_da_sala(prazo_s)});
}

void sala_confirmou(const lib::AppHandle& app) {
    auto pendente = fim_de(app).pendente();
    // Confirmation from the room settles only its own question; one about the microphone or the
    // silence stays.
    if (!pendente || pendente->pergunta.motivo != motivo_hora) return;
    if (tirar(app, pendente->pergunta.id))
        log::info("call", "outra pessoa confirmou que a reunião continua: pergunta retirada");
}

void sala_dormiu(const lib::AppHandle& app, bool asleep) {
    auto& fim = fim_de(app);
    auto vigiada = fim.vigiada();
    auto pendente = fim.pendente();
    if (asleep) {
        if (!vigiada.reuniao || !vale(app, vigiada.geracao)) return;
        log::info("call", "a sala dormiu por silêncio: perguntando se a reunião acabou");
        fazer_pergunta(app, Pedido{vigiada.geracao, *vigiada.reuniao, motivo_silencio, std::nullopt, std::nullopt, {},
                                   duracao_padrao});
        return;
    }
    // Speech withdraws only the silence question, whatever else is pending.
    if (!pendente || pendente->pergunta.motivo != motivo_silencio) return;
    if (tirar(app, pendente->pergunta.id)) log::info("call", "voltaram a falar: pergunta do silêncio retirada");
}

void fazer_pergunta(const lib::AppHandle& app, Pedido pedido) {
    auto pergunta = fim_de(app).criar(pedido, app.clock().now_ms());
    if (!pergunta) return; // another question is pending, or the recording is not this one
    avisar(app, pergunta);
    // The deadline is a relative wait; the first of the answer and the deadline to take the
    // question out wins.
    app.runtime().call_after(app.runtime().executor(), pedido.duracao,
                    [app, id = pergunta->id, motivo = pergunta->motivo] {
                        // The timer is not cancelled when its question goes away. Ids are not
                        // reused, so a late timer finds its id gone and cannot stop the recording
                        // on behalf of a newer question.
                        if (app.stopping() || !tirar(app, id)) return;
                        log::info("call", "ninguém respondeu: a transcrição parou", {{"motivo", motivo}});
                        parar(app);
                    });
}

void responder(const lib::AppHandle& app, std::uint64_t id, bool keep) {
    auto pendente = fim_de(app).pendente();
    // The meeting is read before tirar, which discards the question that holds it.
    std::string meeting_id = pendente && pendente->pergunta.id == id ? pendente->pergunta.meeting_id : std::string();
    if (!tirar(app, id)) return; // no longer pending: ignored
    if (keep) {
        log::info("call", "a reunião continua — a gravação segue");
        // A failed send is only logged: the question is already out and the recording goes on
        // locally.
        if (!meetings::para_a_sala_de(app, meeting_id, lib::Json{{"type", "confirm"}}))
            log::warn("call", "a confirmação não chegou à sala: sem conexão com ela agora");
        return;
    }
    log::info("call", "a reunião acabou — a transcrição parou");
    parar(app);
}

boost::asio::awaitable<void> vigiar(lib::AppHandle app, std::string meeting_id, std::uint64_t token) {
    // The detector lives in this coroutine, so each recording starts with no memory of earlier
    // use.
    Vigia vigia;
    Microfones anteriores;
    bool falha_avisada = false;
    co_await lib::sleep_for(pausa);
    for (;;) {
        // 1. The recording stopped, or a newer one took over.
        if (app.stopping() || !vale(app, token)) co_return;
        // 2. Who holds the microphone.
        zel::Result<Microfones, std::string> scan = std::string();
        try {
            scan = co_await lib::run_blocking([&app] { return usando_microfone(app); });
        } catch (const std::exception& e) {
            scan = std::string(e.what());
        }
        // A failed scan skips the whole step. Treating it as an empty set would look as if every
        // process had let the microphone go.
        if (!scan) {
            if (!falha_avisada) {
                falha_avisada = true;
                log::warn("call", "não deu para saber quem usa o microfone", {{"error", scan.error()}});
            }
        } else {
            // 3. What changed since the last round.
            for (const auto& key : *scan)
                if (!anteriores.contains(key)) log::info("call", "microfone: pegou", {{"app", key}});
            for (const auto& key : anteriores)
                if (!scan->contains(key)) log::info("call", "microfone: soltou", {{"app", key}});
            anteriores = *scan;
            // 4-6. A question whose process is back goes away; a lasting release asks.
            voltou(app, *scan);
            // Runs after voltou, since a question still pending would make criar refuse this one.
            // The steady clock keeps changes of the wall clock out of the measured times.
            if (auto processo = vigia.passo(app.clock().steady_now(), *scan))
                perguntar(app, token, meeting_id, *processo);
        }
        // 7.
        co_await lib::sleep_for(pausa);
    }
}

} // namespace zel::call::fim
