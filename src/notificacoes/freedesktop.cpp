#include "notificacoes/freedesktop.hpp"

#include "lib/log.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace zel::notificacoes {

namespace {

constexpr const char* servico = "org.freedesktop.Notifications";
constexpr const char* caminho = "/org/freedesktop/Notifications";
constexpr const char* nome_do_app = "ZEL";
// No call to the bus waits longer than this.
constexpr int prazo_ms = 5000;

// A GError that frees itself.
struct Falha {
    GError* erro = nullptr;
    ~Falha() {
        if (erro) g_error_free(erro);
    }
    int codigo() const { return erro ? erro->code : 0; }
};

// A GVariant reference that drops itself.
struct Resposta {
    GVariant* valor = nullptr;
    ~Resposta() {
        if (valor) g_variant_unref(valor);
    }
    explicit operator bool() const { return valor != nullptr; }
};

GVariant* chamar(GDBusConnection* conexao, const char* destino, const char* objeto, const char* interface,
                 const char* metodo, GVariant* parametros, const char* tipo, Falha& falha) {
    return g_dbus_connection_call_sync(conexao, destino, objeto, interface, metodo, parametros,
                                       G_VARIANT_TYPE(tipo), G_DBUS_CALL_FLAGS_NONE, prazo_ms, nullptr, &falha.erro);
}

GVariant* ao_barramento(GDBusConnection* conexao, const char* metodo, GVariant* parametros, const char* tipo,
                        Falha& falha) {
    return chamar(conexao, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", metodo,
                  parametros, tipo, falha);
}

std::optional<std::string> dono_do_servico(GDBusConnection* conexao) {
    Falha falha;
    Resposta r{ao_barramento(conexao, "GetNameOwner", g_variant_new("(s)", servico), "(s)", falha)};
    if (!r) return std::nullopt;
    const char* dono = nullptr;
    g_variant_get(r.valor, "(&s)", &dono);
    return std::string(dono ? dono : "");
}

// The service runs now, or the bus can start it.
bool servico_presente(GDBusConnection* conexao) {
    {
        Falha falha;
        Resposta r{ao_barramento(conexao, "NameHasOwner", g_variant_new("(s)", servico), "(b)", falha)};
        gboolean tem = FALSE;
        if (r) g_variant_get(r.valor, "(b)", &tem);
        if (tem) return true;
    }
    Falha falha;
    Resposta r{ao_barramento(conexao, "ListActivatableNames", nullptr, "(as)", falha)};
    if (!r) return false;
    GVariantIter* nomes = nullptr;
    const char* nome = nullptr;
    bool achou = false;
    g_variant_get(r.valor, "(as)", &nomes);
    while (g_variant_iter_loop(nomes, "&s", &nome))
        if (std::strcmp(nome, servico) == 0) achou = true;
    g_variant_iter_free(nomes);
    return achou;
}

} // namespace

std::string texto_para_marcacao(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::optional<std::string> endereco_da_sessao() {
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return std::string(env);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    // The address syntax escapes everything but a few safe characters.
    std::string endereco = "unix:path=";
    for (unsigned char c : socket) {
        if (std::isalnum(c) || std::strchr("-_/.\\*", c)) {
            endereco += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", c);
            endereco += hex;
        }
    }
    return endereco;
}

// Everything that touches the bus after the connection is made runs on `linha`, the thread
// that iterates `contexto`: the requests in the order they were sent, the signals as they come.
struct Freedesktop::Dentro {
    GDBusConnection* conexao = nullptr;
    GMainContext* contexto = nullptr;
    GMainLoop* laco = nullptr;
    guint inscricao = 0;
    std::thread linha;
    AoResponder ao_responder;

    // ---- only on `linha` ----
    struct Mostrada {
        std::uint32_t numero = 0; // the service's id
        bool com_categoria = false;
    };
    std::optional<std::set<std::string>> capacidades;
    std::map<std::string, Mostrada> por_id;
    std::map<std::uint32_t, std::string> por_numero;

    ~Dentro() {
        // Quit from inside the loop: a quit before it started running would be lost.
        if (linha.joinable()) {
            postar([this] { g_main_loop_quit(laco); });
            linha.join();
        }
        if (inscricao) g_dbus_connection_signal_unsubscribe(conexao, inscricao);
        if (conexao) g_object_unref(conexao);
        if (laco) g_main_loop_unref(laco);
        if (contexto) g_main_context_unref(contexto);
    }

    void postar(std::function<void()> trabalho) {
        GSource* fonte = g_idle_source_new();
        g_source_set_priority(fonte, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            fonte,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(trabalho)),
            [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
        g_source_attach(fonte, contexto);
        g_source_unref(fonte);
    }

    const std::set<std::string>& capacidades_do_servico() {
        if (!capacidades) {
            capacidades.emplace();
            Falha falha;
            Resposta r{chamar(conexao, servico, caminho, servico, "GetCapabilities", nullptr, "(as)", falha)};
            if (r) {
                GVariantIter* lista = nullptr;
                const char* item = nullptr;
                g_variant_get(r.valor, "(as)", &lista);
                while (g_variant_iter_loop(lista, "&s", &item)) capacidades->insert(item);
                g_variant_iter_free(lista);
            }
        }
        return *capacidades;
    }

    void esquecer(const std::string& id) {
        auto it = por_id.find(id);
        if (it == por_id.end()) return;
        por_numero.erase(it->second.numero);
        por_id.erase(it);
    }

    void mostrar(const Aviso& aviso, const std::vector<Acao>& acoes) {
        bool marcacao = capacidades_do_servico().contains("body-markup");
        std::string corpo;
        for (const auto* parte : {&aviso.subtitulo, &aviso.corpo}) {
            if (!*parte || (*parte)->empty()) continue;
            if (!corpo.empty()) corpo += "\n";
            corpo += **parte;
        }
        if (marcacao) corpo = texto_para_marcacao(corpo);

        GVariantBuilder botoes;
        g_variant_builder_init(&botoes, G_VARIANT_TYPE("as"));
        // The notification itself: a click answers "open".
        g_variant_builder_add(&botoes, "s", "default");
        g_variant_builder_add(&botoes, "s", "");
        for (const auto& acao : acoes) {
            g_variant_builder_add(&botoes, "s", acao.id.c_str());
            g_variant_builder_add(&botoes, "s", acao.rotulo.c_str());
        }
        GVariantBuilder dicas;
        g_variant_builder_init(&dicas, G_VARIANT_TYPE("a{sv}"));
        if (aviso.som) g_variant_builder_add(&dicas, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));

        std::uint32_t substitui = 0;
        if (auto it = por_id.find(aviso.id); it != por_id.end()) substitui = it->second.numero;
        Falha falha;
        Resposta r{chamar(conexao, servico, caminho, servico, "Notify",
                          g_variant_new("(susssasa{sv}i)", nome_do_app, substitui, "", aviso.titulo.c_str(),
                                        corpo.c_str(), &botoes, &dicas, -1),
                          "(u)", falha)};
        if (!r) {
            log::warn(log_target, "o sistema recusou a notificação", {{"codigo", falha.codigo()}});
            return;
        }
        std::uint32_t numero = 0;
        g_variant_get(r.valor, "(u)", &numero);
        esquecer(aviso.id);
        bool com_categoria = aviso.categoria && !aviso.categoria->empty();
        por_id[aviso.id] = Mostrada{numero, com_categoria};
        por_numero[numero] = aviso.id;
        log::debug(log_target, "notificação nativa entregue");
    }

    void remover(const std::vector<std::string>& ids) {
        for (const auto& id : ids) {
            auto it = por_id.find(id);
            if (it == por_id.end()) continue;
            std::uint32_t numero = it->second.numero;
            esquecer(id); // its close is ours: no response
            Falha falha;
            Resposta r{chamar(conexao, servico, caminho, servico, "CloseNotification", g_variant_new("(u)", numero),
                              "()", falha)};
        }
    }

    // ActionInvoked(id, action) and NotificationClosed(id, reason), from the service only.
    static void ao_sinal(GDBusConnection*, const gchar* remetente, const gchar*, const gchar*, const gchar* sinal,
                         GVariant* parametros, gpointer dados) {
        auto* self = static_cast<Dentro*>(dados);
        auto dono = dono_do_servico(self->conexao);
        if (!remetente || !dono || *dono != remetente) return;
        std::optional<RespostaDeNotificacao> resposta;
        if (std::strcmp(sinal, "ActionInvoked") == 0 && g_variant_is_of_type(parametros, G_VARIANT_TYPE("(us)"))) {
            std::uint32_t numero = 0;
            const char* acao = nullptr;
            g_variant_get(parametros, "(u&s)", &numero, &acao);
            auto it = self->por_numero.find(numero);
            if (it == self->por_numero.end()) return;
            resposta = RespostaDeNotificacao{it->second, std::strcmp(acao, "default") == 0 ? "open" : acao};
            // One response per notification: the close that follows an action says nothing.
            self->esquecer(it->second);
        } else if (std::strcmp(sinal, "NotificationClosed") == 0 &&
                   g_variant_is_of_type(parametros, G_VARIANT_TYPE("(uu)"))) {
            std::uint32_t numero = 0, motivo = 0;
            g_variant_get(parametros, "(uu)", &numero, &motivo);
            auto it = self->por_numero.find(numero);
            if (it == self->por_numero.end()) return;
            std::string id = it->second;
            bool com_categoria = self->por_id[id].com_categoria;
            self->esquecer(id);
            // 2: dismissed by the user; reported for notifications with a category.
            if (motivo == 2 && com_categoria) resposta = RespostaDeNotificacao{id, "dismiss"};
        }
        if (resposta && self->ao_responder) self->ao_responder(std::move(*resposta));
    }
};

Freedesktop::Freedesktop(std::unique_ptr<Dentro> dentro) : dentro_(std::move(dentro)) {}

Freedesktop::~Freedesktop() = default;

std::unique_ptr<Freedesktop> Freedesktop::conectar(const std::string& endereco, AoResponder ao_responder) {
    auto d = std::make_unique<Dentro>();
    Falha falha;
    d->conexao = g_dbus_connection_new_for_address_sync(
        endereco.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &falha.erro);
    if (!d->conexao) return nullptr;
    g_dbus_connection_set_exit_on_close(d->conexao, FALSE);
    if (!servico_presente(d->conexao)) return nullptr;

    d->ao_responder = std::move(ao_responder);
    d->contexto = g_main_context_new();
    d->laco = g_main_loop_new(d->contexto, FALSE);
    // Signals are dispatched in the context current when subscribing: ours.
    g_main_context_push_thread_default(d->contexto);
    d->inscricao = g_dbus_connection_signal_subscribe(d->conexao, nullptr, servico, nullptr, caminho, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, &Dentro::ao_sinal, d.get(), nullptr);
    g_main_context_pop_thread_default(d->contexto);
    auto* raw = d.get();
    d->linha = std::thread([raw] {
        g_main_context_push_thread_default(raw->contexto);
        g_main_loop_run(raw->laco);
        g_main_context_pop_thread_default(raw->contexto);
    });
    return std::unique_ptr<Freedesktop>(new Freedesktop(std::move(d)));
}

void Freedesktop::mostrar(const Aviso& aviso, std::vector<Acao> acoes) {
    auto* d = dentro_.get();
    d->postar([d, aviso, acoes = std::move(acoes)] { d->mostrar(aviso, acoes); });
}

void Freedesktop::remover(std::vector<std::string> ids) {
    auto* d = dentro_.get();
    d->postar([d, ids = std::move(ids)] { d->remover(ids); });
}

void Freedesktop::esperar() {
    auto feito = std::make_shared<std::promise<void>>();
    auto fim = feito->get_future();
    dentro_->postar([feito] { feito->set_value(); });
    fim.wait_for(std::chrono::seconds(10));
}

} // namespace zel::notificacoes
