#pragma once
// Native notifications through the desktop's notification service: org.freedesktop.Notifications
// on the session bus, spoken over GDBus on a thread of our own (its own GLib main context),
// so it works the same under either window shell.
//
// A notification's category becomes its action buttons; a "default" action makes a click on
// the notification itself answer "open"; a close by the user answers "dismiss" for a
// notification with a category. Signals are taken only from the service's current owner, and
// only for notifications this program showed.
#include "notificacoes/notificacoes.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zel::notificacoes {

class Freedesktop final : public Centro {
public:
    using AoResponder = std::function<void(RespostaDeNotificacao)>;

    // Connects to the bus at `endereco` on the service's own thread and waits at most `prazo`
    // for it; none when the bus cannot be reached in that time or has no notification service
    // (neither running nor activatable).
    static std::unique_ptr<Freedesktop> conectar(const std::string& endereco, AoResponder ao_responder,
                                                 std::chrono::milliseconds prazo = prazo_da_conexao);
    ~Freedesktop() override;

    void mostrar(const Aviso& aviso, std::vector<Acao> acoes) override;
    void remover(std::vector<std::string> ids) override;

    // Waits until every request sent so far has been handled (tests).
    void esperar();

    struct Dentro;

private:
    explicit Freedesktop(std::unique_ptr<Dentro> dentro);
    std::unique_ptr<Dentro> dentro_;
};

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the socket $XDG_RUNTIME_DIR/bus
// when it exists. None otherwise: a bus is never launched for us.
std::optional<std::string> endereco_da_sessao();

// The text of a body for a service that reads markup in bodies: "&", "<" and ">" escaped.
std::string texto_para_marcacao(std::string_view text);

} // namespace zel::notificacoes
