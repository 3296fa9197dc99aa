#pragma once
// Native notifications: the interface's notices (meeting prompts, the question whether a
// meeting is still going on, board notices) shown by the desktop's notification service, with
// action buttons the user can press without opening the application. Responses wait in a
// queue until the interface takes them; "notification:response" says that some are waiting.
//
// Native notifications are on when the session bus has a notification service (running or
// activatable). Otherwise every notification command does nothing, `notifications_native`
// answers false and the interface falls back to its own prompts.
#include "lib/app_handle.hpp"
#include "notificacoes/types.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel::notificacoes {

// The longest wait for the session bus at start-up: a bus that does not answer by then
// leaves native notifications off for the run.
inline constexpr std::chrono::milliseconds prazo_da_conexao{5000};

// The target of the module's log lines.
inline constexpr std::string_view log_target = "zel::notificacoes";

// The responses not taken yet, oldest first. No size limit: they leave only when taken.
class Fila {
public:
    void push(RespostaDeNotificacao resposta);
    // Takes the responses whose id begins with `so` (when given) and does not begin with
    // `exceto` (when given), in order; the others stay queued in their order.
    std::vector<RespostaDeNotificacao> take(const std::optional<std::string>& so,
                                            const std::optional<std::string>& exceto);

private:
    std::mutex mutex_;
    std::vector<RespostaDeNotificacao> pendentes_;
};

// The desktop's notification service as this module uses it.
class Centro {
public:
    virtual ~Centro() = default;
    // Shows (or replaces) a notification with the action buttons of its category (none
    // without one). Returns at once; delivery happens later.
    virtual void mostrar(const Aviso& aviso, std::vector<Acao> acoes) = 0;
    virtual void remover(std::vector<std::string> ids) = 0;
};

// The module's state for the run: whether native notifications are on (decided once at
// start-up), the categories registered so far, and the service.
class Notificacoes {
public:
    bool nativa() const;
    // The first decision is kept.
    void decidir(std::unique_ptr<Centro> centro);

    // Stores the categories (a stored id is replaced).
    void registrar(const std::vector<Categoria>& categorias);
    // The actions of a category; none for an unknown one.
    std::vector<Acao> acoes_de(const std::string& categoria) const;

    Centro* centro() const;

private:
    mutable std::mutex mutex_;
    std::optional<bool> nativa_;
    std::unique_ptr<Centro> centro_;
    std::map<std::string, Categoria> categorias_;
};

Notificacoes& estado(const lib::AppHandle& app);
Fila& fila(const lib::AppHandle& app);

// Start-up: registers the queue and turns native notifications on when the session bus
// (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; never an auto-launched one) has a
// notification service.
void ligar(const lib::AppHandle& app);
// The same against the bus at `endereco` (none: there is no bus), waiting at most `prazo`.
void ligar_em(const lib::AppHandle& app, const std::optional<std::string>& endereco,
              std::chrono::milliseconds prazo = prazo_da_conexao);

// A response from the service: queued, then announced to every window.
void responder(const lib::AppHandle& app, Fila& fila, RespostaDeNotificacao resposta);

} // namespace zel::notificacoes
