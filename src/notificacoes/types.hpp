#pragma once
// The records of native notifications, as the interface sends and receives them.
#include "domain/json/describe.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zel::notificacoes {

// One notification to show. Showing again with the same `id` replaces the earlier one; the
// responses carry it back.
struct Aviso {
    std::string id;
    std::string titulo;
    std::optional<std::string> subtitulo;
    std::optional<std::string> corpo;
    std::optional<std::string> grupo;
    std::optional<std::string> categoria;
    bool som = false;
};
constexpr auto describe(json::Tag<Aviso>) {
    return json::record<Aviso>("Aviso", json::required("id", &Aviso::id), json::required("titulo", &Aviso::titulo),
                               json::optional("subtitulo", &Aviso::subtitulo), json::optional("corpo", &Aviso::corpo),
                               json::optional("grupo", &Aviso::grupo), json::optional("categoria", &Aviso::categoria),
                               json::defaulted("som", &Aviso::som));
}

// An action button of a category: `id` is what the response reports.
struct Acao {
    std::string id;
    std::string rotulo;
    bool primeiro_plano = false;
    bool destrutiva = false;
};
constexpr auto describe(json::Tag<Acao>) {
    return json::record<Acao>("Acao", json::required("id", &Acao::id), json::required("rotulo", &Acao::rotulo),
                              json::defaulted("primeiroPlano", &Acao::primeiro_plano),
                              json::defaulted("destrutiva", &Acao::destrutiva));
}

// A category of notifications: the action buttons its notifications get, in order.
struct Categoria {
    std::string id;
    std::vector<Acao> acoes;
};
constexpr auto describe(json::Tag<Categoria>) {
    return json::record<Categoria>("Categoria", json::required("id", &Categoria::id),
                                   json::required("acoes", &Categoria::acoes));
}

// The user's answer to a notification: "open" (the notification itself was clicked),
// "dismiss" (it was dismissed), or the id of the pressed action.
struct RespostaDeNotificacao {
    std::string id;
    std::string acao;
    bool operator==(const RespostaDeNotificacao&) const = default;
};
constexpr auto describe(json::Tag<RespostaDeNotificacao>) {
    return json::record<RespostaDeNotificacao>("RespostaDeNotificacao",
                                               json::required("id", &RespostaDeNotificacao::id),
                                               json::required("acao", &RespostaDeNotificacao::acao));
}

} // namespace zel::notificacoes
