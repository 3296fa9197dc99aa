#include "notificacoes/freedesktop.hpp"

#include "lib/log.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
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
                 const char* metodo, GVariant* parametros, const char* tipo, GCancellable* cancelar, Falha& falha) {
    return g_dbus_connection_call_sync(conexao, destino, objeto, interface, metodo, parametros,
                                       G_VARIANT_TYPE(tipo), G_DBUS_CALL_FLAGS_NONE, prazo_ms, cancelar, &falha.erro);
}

GVariant* ao_barramento(GDBusConnection* conexao, const char* metodo, GVariant* parametros, const char* tipo,
                        GCancellable* cancelar, Falha& falha) {
    return chamar(conexao, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", metodo,
                  parametros, tipo, cancelar, falha);
}

// The service's unique name now; empty while nobody owns it.
std::string dono_do_servico(GDBusConnection* conexao, GCancellable* cancelar) {
    Falha falha;
    Resposta r{ao_barramento(conexao, "GetNameOwner", g_variant_new("(s)", servico), "(s)", cancelar, falha)};
    if (!r) return {};
    const char* dono = nullptr;
    g_variant_get(r.valor, "(&s)", &dono);
    return dono ? dono : "";
}

// The service runs now, or the bus can start it.
bool servico_presente(GDBusConnection* conexao, GCancellable* cancelar) {
    {
        Falha falha;
        Resposta r{ao_barramento(conexao, "NameHasOwner", g_variant_new("(s)", servico), "(b)", cancelar, falha)};
        gboolean tem = FALSE;
        if (r) g_variant_get(r.valor, "(b)", &tem);
        if (tem) return true;
    }
    Falha falha;
    Resposta r{ao_barramento(conexao, "ListActivatableNames", nullptr, "(as)", cancelar, falha)};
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

// Everything that touches the bus runs on `linha`, the thread that iterates `contexto`: the
// connection, then the requests in the order they were sent and the signals as they come.
// Every call takes `cancelar`, so the end of the service cuts the one in flight short.
struct Freedesktop::Dentro {
    GMainContext* contexto = nullptr;
    GMainLoop* laco = nullptr;
    GCancellable* cancelar = nullptr;
    std::thread linha;
    AoResponder ao_responder;
    // Set when the service ends: what is still queued is dropped unrun.
    std::atomic<bool> parando{false};

    // The connection's outcome, told by `linha` once: true when the service is reachable.
    std::mutex mutex;
    std::condition_variable decidiu;
    std::optional<bool> conectado;
    // The transport while the connection is made: shut down to wake a read that waits on a
    // bus that does not answer (the bus's own greeting cannot be cancelled otherwise).
    GSocket* transporte = nullptr;

    // ---- only on `linha` ----
    GDBusConnection* conexao = nullptr;
    guint inscricao = 0;
    guint inscricao_do_dono = 0;
    // The unique name that owns the service now, as NameOwnerChanged tells it; signals from
    // anyone else are not the service's.
    std::string dono;
    struct Mostrada {
        std::uint32_t numero = 0; // the service's id
        bool com_categoria = false;
    };
    std::optional<std::set<std::string>> capacidades;
    std::map<std::string, Mostrada> por_id;
    std::map<std::uint32_t, std::string> por_numero;

    Dentro() {
        contexto = g_main_context_new();
        laco = g_main_loop_new(contexto, FALSE);
        cancelar = g_cancellable_new();
    }

    ~Dentro() {
        if (linha.joinable()) {
            parar();
            // Quit from inside the loop: a quit before it started running would be lost.
            postar_sempre([this] { g_main_loop_quit(laco); });
            linha.join();
        }
        if (conexao) {
            if (inscricao) g_dbus_connection_signal_unsubscribe(conexao, inscricao);
            if (inscricao_do_dono) g_dbus_connection_signal_unsubscribe(conexao, inscricao_do_dono);
            g_object_unref(conexao);
        }
        if (transporte) g_object_unref(transporte);
        g_object_unref(cancelar);
        g_main_loop_unref(laco);
        g_main_context_unref(contexto);
    }

    // Drops the queued work, cancels the call in flight and cuts a connection still being made.
    void parar() {
        parando = true;
        g_cancellable_cancel(cancelar);
        std::lock_guard lock(mutex);
        if (transporte) g_socket_shutdown(transporte, TRUE, TRUE, nullptr);
    }

    void postar_sempre(std::function<void()> trabalho) {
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

    // Work for the service, skipped once it is ending.
    void postar(std::function<void()> trabalho) {
        postar_sempre([this, trabalho = std::move(trabalho)] {
            if (!parando) trabalho();
        });
    }

    // ---- the connection, on `linha` ----

    void correr(const std::string& endereco) {
        g_main_context_push_thread_default(contexto);
        bool pronto = conectar(endereco);
        {
            std::lock_guard lock(mutex);
            conectado = pronto;
            if (transporte) {
                g_object_unref(transporte);
                transporte = nullptr;
            }
        }
        decidiu.notify_all();
        if (pronto) g_main_loop_run(laco);
        g_main_context_pop_thread_default(contexto);
    }

    bool conectar(const std::string& endereco) {
        Falha falha;
        GIOStream* fluxo = g_dbus_address_get_stream_sync(endereco.c_str(), nullptr, cancelar, &falha.erro);
        if (!fluxo) return false;
        if (G_IS_SOCKET_CONNECTION(fluxo)) {
            std::lock_guard lock(mutex);
            transporte = G_SOCKET(g_object_ref(g_socket_connection_get_socket(G_SOCKET_CONNECTION(fluxo))));
            if (parando) g_socket_shutdown(transporte, TRUE, TRUE, nullptr);
        }
        // Authentication and the bus's greeting: the shut-down transport above ends both.
        conexao = g_dbus_connection_new_sync(fluxo, nullptr,
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, cancelar, &falha.erro);
        g_object_unref(fluxo);
        if (!conexao) return false;
        g_dbus_connection_set_exit_on_close(conexao, FALSE);
        if (!servico_presente(conexao, cancelar)) return false;
        // The owner is followed before it is first asked, so no change falls in between.
        inscricao_do_dono = g_dbus_connection_signal_subscribe(
            conexao, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            servico, G_DBUS_SIGNAL_FLAGS_NONE, &Dentro::ao_mudar_dono, this, nullptr);
        inscricao = g_dbus_connection_signal_subscribe(conexao, servico, servico, nullptr, caminho, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, &Dentro::ao_sinal, this, nullptr);
        dono = dono_do_servico(conexao, cancelar);
        return !parando;
    }

    // NameOwnerChanged(name, old owner, new owner) for the service's name.
    static void ao_mudar_dono(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parametros, gpointer dados) {
        if (!g_variant_is_of_type(parametros, G_VARIANT_TYPE("(sss)"))) return;
        const char *nome = nullptr, *antes = nullptr, *agora = nullptr;
        g_variant_get(parametros, "(&s&s&s)", &nome, &antes, &agora);
        if (std::strcmp(nome, servico) == 0) static_cast<Dentro*>(dados)->dono = agora;
    }

    // ---- the requests, on `linha` ----

    const std::set<std::string>& capacidades_do_servico() {
        if (!capacidades) {
            capacidades.emplace();
            Falha falha;
            Resposta r{chamar(conexao, servico, caminho, servico, "GetCapabilities", nullptr, "(as)", cancelar, falha)};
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
                          "(u)", cancelar, falha)};
        if (!r) {
            if (!parando) log::warn(log_target, "o sistema recusou a notificação", {{"codigo", falha.codigo()}});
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
            if (parando) return;
            auto it = por_id.find(id);
            if (it == por_id.end()) continue;
            std::uint32_t numero = it->second.numero;
            esquecer(id); // its close is ours: no response
            Falha falha;
            Resposta r{chamar(conexao, servico, caminho, servico, "CloseNotification", g_variant_new("(u)", numero),
                              "()", cancelar, falha)};
        }
    }

    // ActionInvoked(id, action) and NotificationClosed(id, reason), from the service's owner only.
    static void ao_sinal(GDBusConnection*, const gchar* remetente, const gchar*, const gchar*, const gchar* sinal,
                         GVariant* parametros, gpointer dados) {
        auto* self = static_cast<Dentro*>(dados);
        if (self->parando || !remetente || self->dono.empty() || self->dono != remetente) return;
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

std::unique_ptr<Freedesktop> Freedesktop::conectar(const std::string& endereco, AoResponder ao_responder,
                                                   std::chrono::milliseconds prazo) {
    auto d = std::make_unique<Dentro>();
    d->ao_responder = std::move(ao_responder);
    auto* raw = d.get();
    d->linha = std::thread([raw, endereco] { raw->correr(endereco); });
    bool pronto = false;
    {
        std::unique_lock lock(d->mutex);
        if (!d->decidiu.wait_for(lock, prazo, [&] { return d->conectado.has_value(); })) {
            log::warn(log_target, "o barramento da sessão não respondeu a tempo", {{"prazo_ms", prazo.count()}});
        }
        pronto = d->conectado.value_or(false);
    }
    // Not reachable in time: the connection is cut short and its thread ends with `d`.
    if (!pronto) return nullptr;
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
    dentro_->postar_sempre([feito] { feito->set_value(); });
    fim.wait_for(std::chrono::seconds(10));
}

} // namespace zel::notificacoes
