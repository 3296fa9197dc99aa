// Command bodies of native notifications: all five answer at once on the thread that
// delivered the call; delivery to the desktop happens later on the service's own thread.
#include "notificacoes/commands.hpp"

#include "lib/command.hpp"
#include "lib/log.hpp"
#include "notificacoes/events.hpp"
#include "notificacoes/notificacoes.hpp"

namespace zel::notificacoes {

namespace {

using Done = lib::Outcome<void>;

lib::Outcome<bool> notifications_native(lib::AppHandle app) { return estado(app).nativa(); }

Done notifications_show(lib::AppHandle app, Aviso aviso) {
    log::debug("zel::notificacoes", "aviso nativo pedido", {{"categoria", aviso.categoria.value_or("")}});
    auto& notificacoes = estado(app);
    auto* centro = notificacoes.centro();
    if (!centro) return {};
    std::vector<Acao> acoes;
    if (aviso.categoria && !aviso.categoria->empty()) acoes = notificacoes.acoes_de(*aviso.categoria);
    centro->mostrar(aviso, std::move(acoes));
    return {};
}

Done notifications_remove(lib::AppHandle app, std::vector<std::string> ids) {
    auto* centro = estado(app).centro();
    if (centro && !ids.empty()) centro->remover(std::move(ids));
    return {};
}

// Categories are kept for the run; each notification of a category gets its buttons when shown.
Done notifications_categories(lib::AppHandle app, std::vector<Categoria> categorias) {
    auto& notificacoes = estado(app);
    if (notificacoes.nativa()) notificacoes.registrar(categorias);
    return {};
}

// Which answers to take: only those of one notification, or all but those of one.
struct ResponsesArgs {
    std::optional<std::string> only;
    std::optional<std::string> except;
};
constexpr auto describe(json::Tag<ResponsesArgs>) {
    return lib::arguments<ResponsesArgs>(json::optional("so", &ResponsesArgs::only),
                                         json::optional("exceto", &ResponsesArgs::except));
}

lib::Outcome<std::vector<RespostaDeNotificacao>> notification_responses(lib::AppHandle app, ResponsesArgs args) {
    return fila(app).take(args.only, args.except);
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::command;
    using lib::immediate;
    rows.add(command<&notifications_native>("notifications_native", immediate, lib::Area::Shell));
    rows.add(command<&notifications_show>("notifications_show", immediate, lib::Area::Shell, {"aviso"}));
    rows.add(command<&notifications_remove>("notifications_remove", immediate, lib::Area::Shell, {"ids"}));
    rows.add(command<&notifications_categories>("notifications_categories", immediate, lib::Area::Shell, {"categorias"}));
    rows.add(command<&notification_responses>("notification_responses", immediate, lib::Area::Shell));
    rows.add_event(lib::event_row(notification_response));
}

} // namespace zel::notificacoes
