/*
 * Keeps the answers to native notifications until they are taken, along with the service chosen at
 * start-up. ligar_em creates the queue and the state, tries to connect and records the outcome
 * through decidir. Answers then arrive through the callback given to conectar, and responder
 * queues them and emits an event that carries no data, so the reader must call take. Fila and
 * Notificacoes each guard their fields with their own mutex.
 */
#include "notificacoes/notificacoes.hpp"

#include "lib/events.hpp"
#include "lib/log.hpp"
#include "notificacoes/events.hpp"
#include "notificacoes/freedesktop.hpp"

#include <nlohmann/json.hpp>

namespace zel::notificacoes {

namespace {


bool comeca_com(const std::string& text, const std::string& prefix) { return text.starts_with(prefix); }

} // namespace

void Fila::push(RespostaDeNotificacao resposta) {
    std::lock_guard lock(mutex_);
    pendentes_.push_back(std::move(resposta));
}

std::vector<RespostaDeNotificacao> Fila::take(const std::optional<std::string>& so,
                                              const std::optional<std::string>& exceto) {
    std::lock_guard lock(mutex_);
    std::vector<RespostaDeNotificacao> levadas, ficam;
    for (auto& r : pendentes_) {
        // Both filters compare prefixes, not whole ids: with `so` "a:" and `exceto` "a:1", "a:2"
        // is taken, while "b:1" and also "a:12" stay queued.
        bool retida = (so && !comeca_com(r.id, *so)) || (exceto && comeca_com(r.id, *exceto));
        (retida ? ficam : levadas).push_back(std::move(r));
    }
    pendentes_ = std::move(ficam);
    return levadas;
}

bool Notificacoes::nativa() const {
    std::lock_guard lock(mutex_);
    // Until decidir has run there is no value, which counts as off.
    return nativa_.value_or(false);
}

void Notificacoes::decidir(std::unique_ptr<Centro> centro) {
    std::lock_guard lock(mutex_);
    // Since centro_ is set at most once, pointers handed out by centro() are not invalidated by a
    // later call.
    if (nativa_) return;
    nativa_ = centro != nullptr;
    centro_ = std::move(centro);
}

void Notificacoes::registrar(const std::vector<Categoria>& categorias) {
    std::lock_guard lock(mutex_);
    for (const auto& c : categorias) categorias_.insert_or_assign(c.id, c);
}

std::vector<Acao> Notificacoes::acoes_de(const std::string& categoria) const {
    std::lock_guard lock(mutex_);
    auto it = categorias_.find(categoria);
    return it == categorias_.end() ? std::vector<Acao>{} : it->second.acoes;
}

Centro* Notificacoes::centro() const {
    std::lock_guard lock(mutex_);
    return centro_.get();
}

Notificacoes& estado(const lib::AppHandle& app) {
    if (auto found = app.try_state<Notificacoes>()) return *found;
    return *app.states().emplace<Notificacoes>();
}

Fila& fila(const lib::AppHandle& app) {
    if (auto found = app.try_state<Fila>()) return *found;
    return *app.states().emplace<Fila>();
}

void responder(const lib::AppHandle& app, Fila& fila, RespostaDeNotificacao resposta) {
    log::info(log_target, "resposta de notificação", {{"acao", resposta.acao}});
    // Queued before the event goes out, so a page that reacts at once finds the response.
    fila.push(std::move(resposta));
    app.emit_json(notification_response.name, lib::Json(nullptr));
}

void ligar(const lib::AppHandle& app) { ligar_em(app, endereco_da_sessao()); }

void ligar_em(const lib::AppHandle& app, const std::optional<std::string>& endereco,
              std::chrono::milliseconds prazo) {
    fila(app);
    // Weak, so the callback does not keep the queue alive; an answer arriving after the queue is
    // gone is dropped.
    std::weak_ptr<Fila> respostas = app.try_state<Fila>();
    auto& notificacoes = estado(app);
    std::unique_ptr<Freedesktop> centro;
    if (endereco)
        centro = Freedesktop::conectar(
            *endereco,
            [app, respostas](RespostaDeNotificacao r) {
                if (auto f = respostas.lock()) responder(app, *f, std::move(r));
            },
            prazo);
    // Read before the move below empties `centro`.
    bool ligada = centro != nullptr;
    notificacoes.decidir(std::move(centro));
    if (ligada)
        log::info(log_target, "notificação nativa ligada");
    else
        log::info(log_target, "notificação nativa desligada: a sessão não tem serviço de notificações");
}

} // namespace zel::notificacoes
