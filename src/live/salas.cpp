// Interests in rooms, the heartbeat loop of each room, and stopping a recording that lost
// its room.
#include "audio/capture.hpp"
#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "live/events.hpp"
#include "live/live.hpp"
#include "live/seams.hpp"
#include "meetings/base/open_rooms.hpp"

#include <boost/asio/this_coro.hpp>

#include <stop_token>

namespace zel::live {

namespace api = zel::backend::api;
namespace asio = boost::asio;

namespace {

constexpr std::chrono::seconds leave_delay{3};
constexpr std::chrono::seconds beat_limit{10};
constexpr std::uint64_t refusals_before_stop = 3;

std::string_view papel_log(Papel papel) { return papel == Papel::Gravacao ? "Gravacao" : "Nota"; }

// A one-shot signal: its sending end is the room's `parada`.
std::pair<lib::Sender<char>, lib::Receiver<char>> one_shot() { return lib::channel<char>(1); }

void send_stop(lib::Sender<char> parada) { (void)parada.try_send(char{}); }

// 3. The delayed leave of room R, for the state it was started for. The deadline is taken at
// the release itself: a task that only starts its wait once a worker picks it up leaves late on
// a busy machine, and never when the clock moved on in between (a test's manual clock).
void leave_later(lib::AppHandle app, std::string sala, std::uint64_t geracao) {
    auto& runtime = app.runtime();
    runtime.call_after(runtime.executor(), leave_delay, [app = std::move(app), sala = std::move(sala), geracao] {
        if (app.stopping()) return; // the application's end leaves the room to the server
        auto salas = app.states().ensure<Salas>();
        std::optional<Conta> removed;
        {
            std::lock_guard lock(salas->mutex);
            auto it = salas->contas.find(sala);
            if (it != salas->contas.end() && it->second.geracao == geracao && it->second.interesses_gravacao == 0 &&
                it->second.interesses_nota == 0) {
                removed = std::move(it->second);
                salas->contas.erase(it);
            }
        }
        if (removed && removed->parada) send_stop(std::move(*removed->parada));
    });
}

} // namespace

Despertar::Despertar() {
    auto [t, r] = lib::channel<char>(1);
    tx = std::move(t);
    rx = std::move(r);
}

void Conta::laco_morreu(std::map<std::string, Conta>& salas, const std::string& sala) {
    auto it = salas.find(sala);
    if (it == salas.end()) return;
    it->second.laco_vivo = false;
    it->second.parada.reset();
    if (it->second.interesses_gravacao == 0 && it->second.interesses_nota == 0) salas.erase(it);
}

std::optional<Salas::Vista> Salas::vista(const std::string& sala) const {
    std::lock_guard lock(mutex);
    auto it = contas.find(sala);
    if (it == contas.end()) return std::nullopt;
    const auto& c = it->second;
    return Vista{c.interesses_gravacao, c.interesses_nota, c.geracao, c.laco_vivo, c.parada.has_value()};
}

std::size_t Salas::lacos_rodando() const {
    std::lock_guard lock(mutex);
    return lacos;
}

void Salas::set_tela_aberta(TelaAberta fn) {
    std::lock_guard lock(mutex);
    tela_aberta_ = fn;
}

bool Salas::tela_aberta(const lib::AppHandle& app, const std::string& meeting_id) const {
    TelaAberta fn = nullptr;
    {
        std::lock_guard lock(mutex);
        fn = tela_aberta_;
    }
    return fn && fn(app, meeting_id);
}

// ---- Presenca ----

Presenca::Presenca(lib::AppHandle app, std::string sala, Papel papel)
    : app_(std::move(app)), sala_(std::move(sala)), papel_(papel) {}

Presenca::Presenca(Presenca&& other) noexcept
    : app_(std::move(other.app_)), sala_(std::move(other.sala_)), papel_(other.papel_) {
    other.app_.reset();
}

Presenca& Presenca::operator=(Presenca&& other) noexcept {
    if (this != &other) {
        soltar();
        app_ = std::move(other.app_);
        other.app_.reset();
        sala_ = std::move(other.sala_);
        papel_ = other.papel_;
    }
    return *this;
}

Presenca::~Presenca() { soltar(); }

// 2. Releasing the interest.
void Presenca::soltar() {
    if (!app_) return;
    auto app = std::move(*app_);
    app_.reset();
    auto salas = app.states().ensure<Salas>();
    bool wake = false;
    bool leave = false;
    std::uint64_t geracao = 0;
    std::shared_ptr<Despertar> despertar;
    {
        std::lock_guard lock(salas->mutex);
        auto it = salas->contas.find(sala_);
        if (it == salas->contas.end()) return;
        auto& c = it->second;
        auto gravacao_antes = c.interesses_gravacao;
        if (papel_ == Papel::Gravacao && c.interesses_gravacao > 0) --c.interesses_gravacao;
        if (papel_ == Papel::Nota && c.interesses_nota > 0) --c.interesses_nota;
        geracao = ++c.geracao;
        if (c.interesses_gravacao == 0 && c.interesses_nota > 0) {
            // The last recording here left while the note still follows the room: tell it now.
            wake = papel_ == Papel::Gravacao && gravacao_antes > 0;
        } else if (c.interesses_gravacao == 0 && c.interesses_nota == 0) {
            leave = true;
        }
        despertar = c.despertar;
    }
    if (wake) despertar->acordar();
    if (leave) leave_later(std::move(app), sala_, geracao);
}

// 1. Registering an interest.
Presenca bater_ponto(const lib::AppHandle& app, const Entrada& entrada, Papel papel, const std::string& meeting_id) {
    auto& salas = *app.states().ensure<Salas>();
    const auto& sala = entrada.sala;
    bool running = false;
    std::shared_ptr<Despertar> despertar;
    {
        std::lock_guard lock(salas.mutex);
        auto& c = salas.contas[sala];
        if (papel == Papel::Gravacao) ++c.interesses_gravacao;
        else ++c.interesses_nota;
        ++c.geracao;
        running = c.laco_vivo;
        c.laco_vivo = true;
        despertar = c.despertar;
    }
    if (running) {
        log::debug("live", "mais um interessado nesta sala", {{"sala", sala}, {"papel", papel_log(papel)}});
        despertar->acordar();
        return Presenca(app, sala, papel);
    }
    auto [stop_tx, stop_rx] = one_shot();
    std::optional<lib::Sender<char>> old; // a loop that still held the old handle leaves
    {
        std::lock_guard lock(salas.mutex);
        auto it = salas.contas.find(sala);
        if (it != salas.contas.end()) {
            old = std::exchange(it->second.parada, std::move(stop_tx));
        }
        // (a record already gone drops the sending end here: the new loop leaves at its first wait)
        ++salas.lacos;
    }
    old.reset();
    app.spawn(laco_de_ponto(app, entrada, meeting_id, std::move(stop_rx), std::move(despertar)));
    return Presenca(app, sala, papel);
}

// ---- the loop ----

namespace {

enum class Fim { Parar, Desligar, Bater };

// Waits for the stop, the interval, a wake (or the end of the program).
asio::awaitable<Fim> esperar(lib::Receiver<char>& parada, Despertar& despertar, lib::Receiver<char>& desligar,
                             std::chrono::milliseconds intervalo) {
    if (parada.ready()) co_return Fim::Parar;
    if (desligar.ready()) co_return Fim::Desligar;
    if (despertar.rx.try_receive()) co_return Fim::Bater;
    auto [tick_tx, tick_rx] = lib::channel<char>(1);
    auto ex = co_await asio::this_coro::executor;
    lib::call_after(ex, intervalo, [tick = tick_tx] { (void)tick.try_send(char{}); });
    tick_tx.reset();
    co_await lib::ready_any(parada, despertar.rx, desligar, tick_rx);
    if (parada.ready()) co_return Fim::Parar;
    if (desligar.ready()) co_return Fim::Desligar;
    if (despertar.rx.try_receive() || tick_rx.try_receive()) co_return Fim::Bater;
    co_return Fim::Desligar; // the clock went away without the interval ending (a test's clock)
}

// Counts a loop out when its frame ends (declared first in the loop, so it goes last).
class LacoContado {
public:
    explicit LacoContado(std::shared_ptr<Salas> salas) : salas_(std::move(salas)) {}
    LacoContado(const LacoContado&) = delete;
    LacoContado& operator=(const LacoContado&) = delete;
    ~LacoContado() {
        std::lock_guard lock(salas_->mutex);
        --salas_->lacos;
    }

private:
    std::shared_ptr<Salas> salas_;
};

bool sends_audio(const lib::AppHandle& app, const std::string& sala) {
    auto& salas = *app.states().ensure<Salas>();
    std::lock_guard lock(salas.mutex);
    auto it = salas.contas.find(sala);
    return it != salas.contas.end() && it->second.interesses_gravacao > 0;
}

api::Route beat_route(const std::string& path, const CorpoDoPonto& body) {
    api::Route route;
    route.method = "POST";
    route.path = path;
    route.json_body = json::to_text(body);
    route.total_timeout = beat_limit;
    return route;
}

} // namespace

asio::awaitable<void> laco_de_ponto(lib::AppHandle handle, Entrada entrada, std::string meeting_id,
                                    lib::Receiver<char> parada, std::shared_ptr<Despertar> despertar) {
    const LacoContado contado(handle.states().ensure<Salas>());
    const lib::AppHandle app = std::move(handle); // let go of before the loop is counted out
    const std::string sala = entrada.sala;
    // 1. The loop's own state.
    auto path = api::join_path({"live", "meetings", sala});
    auto intervalo = entrada.intervalo;
    std::optional<std::string> ultima_fonte;
    std::uint64_t recusas = 0;
    auto [off_tx, desligar] = lib::channel<char>(1);
    std::stop_callback on_shutdown(app.runtime().root_stop(), [off = off_tx] { (void)off.try_send(char{}); });

    bool by_itself = !path; // a room id that cannot be a path segment has nothing to beat
    while (!by_itself) {
        // 2.
        auto fim = co_await esperar(parada, *despertar, desligar, intervalo);
        if (fim == Fim::Desligar) co_return; // the program ends: the room is left to the server
        if (fim == Fim::Parar) break;

        // 3. A beat.
        CorpoDoPonto body;
        body.can_capture_system = co_await lib::run_blocking([&app] { return audio::system_audio_supported(app); });
        body.left = false;
        bool audio = sends_audio(app, sala);
        body.sends_audio = audio;
        body.note_open = app.states().ensure<Salas>()->tela_aberta(app, meeting_id);
        body.copilot = copilot_roda(app, meeting_id);
        auto route = beat_route(*path, body);
        auto reply = co_await api::request(app, std::move(route));
        if (reply) {
            // 4. Accepted.
            recusas = 0;
            auto read = json::from_text<PontoResponse>(reply->body);
            if (!read) continue;
            if (read->elected_email != ultima_fonte) {
                ultima_fonte = read->elected_email;
                lib::emit(app, live_source, FonteDaSala{sala, read->elected_email, read->elected});
            }
            continue;
        }
        const int status = reply.error().status;
        if (status < 400 || status > 499) continue; // no token, no reply, or a server failure
        // 5. Refused.
        if (!audio) {
            log::warn("live", "a sala recusou o bate-ponto — parando de acompanhá-la", {{"status", status}, {"sala", sala}});
            by_itself = true;
            break;
        }
        ++recusas;
        if (recusas > refusals_before_stop) {
            log::warn("live", "a sala segue recusando — a gravação para", {{"sala", sala}});
            parar_sem_sala(app, meeting_id);
            by_itself = true;
            break;
        }
        auto de_novo = co_await entrar_como(app, meeting_id, Modo::Gravando);
        if (!de_novo) {
            log::warn("live", "não deu para voltar para a sala", {{"sala", sala}, {"tentativa", recusas}});
            continue;
        }
        if (de_novo->sala != sala) {
            log::warn("live", "a reunião ganhou outra sala — a gravação para", {{"de", sala}, {"para", de_novo->sala}});
            parar_sem_sala(app, meeting_id);
            by_itself = true;
            break;
        }
        log::info("live", "a sala tinha recusado o ponto — a gravação voltou para ela", {{"sala", sala}});
        intervalo = de_novo->intervalo;
    }

    // 6. Ended by itself.
    if (by_itself) {
        auto& salas = *app.states().ensure<Salas>();
        std::lock_guard lock(salas.mutex);
        Conta::laco_morreu(salas.contas, sala);
    }
    // 7. The leave beat.
    if (path) {
        CorpoDoPonto body;
        body.can_capture_system = false;
        body.left = true;
        auto route = beat_route(*path, body);
        (void)co_await api::request(app, std::move(route));
    }
    log::info("live", "saiu da reunião compartilhada", {{"sala", sala}});
}

void parar_sem_sala(const lib::AppHandle& app, const std::string& meeting_id) {
    auto stop = meetings::open_rooms(app).recording_stop(meeting_id);
    if (!stop) return;
    stop();
    lib::emit(app, transcription_failed, FalhaDaGravacao{"them", "sala_perdida"});
}

} // namespace zel::live
