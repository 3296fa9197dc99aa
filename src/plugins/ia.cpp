/*
 * Relays an AI answer to a plug-in's owner as events, with one coroutine per channel. Opening
 * checks the request, makes a channel id and records a task in a registry kept in the
 * application's states; the task then sends the request, passes pieces on as they are read and
 * ends with at most one final event. Taking the entry out of the registry decides who speaks last:
 * the task at its own end, or a stop, which silences it. The registry's lock guards the map, and
 * each task's own lock orders its pieces against its stop.
 */
#include "plugins/ia.hpp"

#include "agents/agents.hpp"
#include "agents/stream.hpp"
#include "backend/http.hpp"
#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/uuid.hpp"
#include "shell/window_events.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <stop_token>
#include <unordered_map>
#include <utility>
#include <variant>

namespace zel::plugins::ia {

using boost::asio::awaitable;

// The registry of running channels.
class Tarefas {
public:
    // How one channel's task is stopped: the flag it looks at after each wait, and the
    // cancellation of its HTTP transfer. Piece events go out under its lock, so none follows
    // a stop.
    class Tarefa {
    public:
        // The flag is set before the transfer is cancelled: a task woken by the cancellation must
        // already find it true, or it would take the broken transfer for an ordinary failure. Once
        // this returns, no piece of the channel is being sent or will be, since piece holds the
        // same lock while sending.
        void stop() {
            {
                std::lock_guard lock(mutex_);
                stopped_ = true;
            }
            transfer_->cancel();
        }
        bool stopped() const {
            std::lock_guard lock(mutex_);
            return stopped_;
        }
        // Sends a piece of the answer unless the channel was stopped.
        void piece(const lib::AppHandle& app, const std::string& dono, std::string evento, Json dados) {
            // The lock is held through the sending, not just the test. Nothing reached from avisar
            // may call stop or stopped on this task, because the mutex is not recursive.
            std::lock_guard lock(mutex_);
            if (!stopped_) avisar(app, dono, std::move(evento), std::move(dados));
        }
        const std::shared_ptr<backend::CancelToken>& transfer() const { return transfer_; }

    private:
        mutable std::mutex mutex_;
        bool stopped_ = false;
        std::shared_ptr<backend::CancelToken> transfer_ = std::make_shared<backend::CancelToken>();
    };

    struct Entrada {
        std::string dono;
        std::shared_ptr<Tarefa> tarefa;
    };

    // Starts the task with `start` and records the channel, under one hold of the lock.
    template <class Start>
    void insert(const std::string& canal, std::string dono, std::shared_ptr<Tarefa> tarefa, Start start) {
        // The spawned task may finish quickly on another thread, but its remove waits for this
        // lock and so finds the entry. If start throws, nothing is recorded.
        std::lock_guard lock(mutex_);
        start();
        entries_.insert_or_assign(canal, Entrada{std::move(dono), std::move(tarefa)});
    }

    // The task's own end: whether its entry was still there.
    bool remove(const std::string& canal) {
        std::lock_guard lock(mutex_);
        return entries_.erase(canal) > 0;
    }

    // The owner's channel, taken out of the registry.
    std::shared_ptr<Tarefa> take(const std::string& dono, const std::string& canal) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(canal);
        // A channel of another owner is answered like one that does not exist, and its entry
        // stays.
        if (it == entries_.end() || it->second.dono != dono) return nullptr;
        auto tarefa = std::move(it->second.tarefa);
        entries_.erase(it);
        return tarefa;
    }

    // Takes out the channels of one owner and leaves the stopping to the caller, outside the
    // registry's lock.
    std::vector<std::shared_ptr<Tarefa>> take_of(const std::string& dono) {
        std::vector<std::shared_ptr<Tarefa>> out;
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.dono == dono) {
                out.push_back(std::move(it->second.tarefa));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }

    // Empties the registry by a swap, so tasks still running find no entry at their end and send
    // no final event.
    std::unordered_map<std::string, Entrada> take_all() {
        std::unordered_map<std::string, Entrada> all;
        std::lock_guard lock(mutex_);
        all.swap(entries_);
        return all;
    }

    void stop_all() {
        for (auto& [canal, entrada] : take_all()) entrada.tarefa->stop();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entrada> entries_;
};

namespace {

using Tarefa = Tarefas::Tarefa;

template <class... F>
struct Visitor : F... {
    using F::operator()...;
};
template <class... F>
Visitor(F...) -> Visitor<F...>;

// How a turn ended: the final event.
struct Final {
    std::string evento;
    Json dados;
};

Final failed(const std::string& canal, std::string codigo, double custo) {
    return {"ia.erro", json::to_value(Erro{canal, std::move(codigo), custo})};
}

std::string text_member(const Json& object, std::string_view key) {
    const auto* value = json::find(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

template <class T, class Convert>
std::vector<T> list_member(const Json& object, std::string_view key, Convert convert) {
    std::vector<T> out;
    const auto* list = json::find(object, key);
    if (list == nullptr || !list->is_array()) return out;
    for (const auto& element : *list) out.push_back(convert(element));
    return out;
}

// Steps 1-3 of a channel: the request, the stream read to its end, the final event chosen.
// None when the channel was stopped (or the application is ending) meanwhile.
awaitable<std::optional<Final>> turn(lib::AppHandle app, std::string dono, std::string canal, std::string rota,
                                     Json body, std::shared_ptr<Tarefa> tarefa) {
    // 1. The request; its answer must be an event stream.
    auto sent = co_await agents::enviar(app, rota, std::move(body), tarefa->transfer());
    // The flag is looked at before the result: a cancelled transfer can come back as an error,
    // which must not be reported as a failure of the channel. The same order holds after each wait
    // below.
    if (tarefa->stopped()) co_return std::nullopt;
    if (!sent) co_return failed(canal, sent.error().code(), 0);
    auto opened = co_await agents::stream_de(app, std::move(*sent), rota);
    if (tarefa->stopped()) co_return std::nullopt;
    if (!opened) co_return failed(canal, opened.error().code(), 0);
    agents::Events& events = *opened;

    // 2. The events, one after the other.
    std::string deltas;
    std::string done;
    // An error event does not end the loop: reading goes on, so usage that follows it still counts
    // in the cost, and a later error replaces this one.
    std::optional<std::string> error;
    std::shared_ptr<const Json> tools;
    double custo = 0;
    for (;;) {
        auto next = co_await events.next();
        if (tarefa->stopped()) co_return std::nullopt;
        if (!next) co_return failed(canal, next.error().code(), custo);
        if (!*next) break;
        std::visit(Visitor{[](const agents::Status&) {},
                           [&](const agents::Delta& d) {
                               deltas += d.text;
                               tarefa->piece(app, dono, "ia.texto", json::to_value(Texto{canal, d.text}));
                           },
                           [&](const agents::Done& d) { done = d.text; },
                           [&](const agents::Error& e) { error = e.code; },
                           [&](const agents::ClientTools& t) { tools = t.event; },
                           [&](const agents::ToolDraft& t) {
                               tarefa->piece(app, dono, "ia.rascunho",
                                             json::to_value(Rascunho{canal, t.index, t.name, t.delta}));
                           },
                           [&](const agents::Usage& u) { custo += u.cost_usd; }},
                   **next);
    }

    // 3. The final event.
    if (error) co_return failed(canal, std::move(*error), custo);
    // The done text replaces the gathered pieces instead of adding to them: "Ol" and "á" with a
    // blank done give "Olá", but with a done of "Olá!" the answer is "Olá!".
    std::string answer = lib::blank(done) ? std::move(deltas) : std::move(done);
    if (tools) {
        auto ponte = para_a_ponte(*tools);
        // With a tool event the turn ends as "ia.fim" even if the answer is blank; the tool
        // event's own text wins over the answer when it has any.
        Fim fim{canal, ponte.texto.empty() ? std::move(answer) : std::move(ponte.texto), custo,
                std::move(ponte.chamadas), std::move(ponte.resolvidas)};
        co_return Final{"ia.fim", json::to_value(fim)};
    }
    if (!lib::blank(answer)) co_return Final{"ia.fim", json::to_value(Fim{canal, std::move(answer), custo, {}, {}})};
    const auto& counters = events.counters();
    // 512 bytes with nothing recognised give "ai_bad_stream"; no bytes at all, or recognised
    // events without text, give "ai_empty_answer".
    const bool unreadable = counters.bytes > 0 && counters.reconhecidos == 0;
    co_return failed(canal, unreadable ? "ai_bad_stream" : "ai_empty_answer", custo);
}

// The task of one channel.
awaitable<void> repassar(lib::AppHandle app, std::shared_ptr<Tarefas> tarefas, std::string dono, std::string canal,
                         std::string rota, Json body, std::shared_ptr<Tarefa> tarefa) {
    // Its first step waits for the opener's to end: it never runs inside the registry's lock.
    auto ex = co_await boost::asio::this_coro::executor;
    co_await boost::asio::post(ex, boost::asio::use_awaitable);
    std::optional<Final> final_event;
    {
        // The application's end stops the channel as a stop would, without an event.
        std::stop_callback on_end(app.runtime().root_stop(), [tarefa] { tarefa->stop(); });
        // The block ends before the entry is removed: destroying the callback waits for one
        // running on another thread, so no stop from it is under way below.
        final_event = co_await turn(app, dono, canal, std::move(rota), std::move(body), tarefa);
    }
    // 4. Whoever removes the entry decides: only a task that still finds its own sends.
    const bool still_there = tarefas->remove(canal);
    if (still_there && final_event) avisar(app, dono, std::move(final_event->evento), std::move(final_event->dados));
}

std::string aviso_form(std::string_view evento, const std::string& dados) {
    return "{ dono: string; evento: \"" + std::string(evento) + "\"; dados: " + dados + " }";
}

} // namespace

// Declares a union in which evento tells the shape of dados. The four names are written out again
// here, so they must follow the ones passed to avisar.
std::string ts_type(json::Tag<Aviso>, lib::TsTypes& types) {
    const std::string texto = lib::ts_type<Texto>(types);
    const std::string rascunho = lib::ts_type<Rascunho>(types);
    const std::string fim = lib::ts_type<Fim>(types);
    const std::string erro = lib::ts_type<Erro>(types);
    types.add("PluginIaAviso", aviso_form("ia.texto", texto) + " | " + aviso_form("ia.rascunho", rascunho) + " | " +
                                   aviso_form("ia.fim", fim) + " | " + aviso_form("ia.erro", erro));
    return "PluginIaAviso";
}

void registrar(const lib::AppHandle& app) {
    // The hook holds a weak pointer, so it does not keep the registry alive; once the registry is
    // gone it does nothing.
    std::weak_ptr<Tarefas> tarefas = app.states().ensure<Tarefas>();
    shell::update_hooks([tarefas](shell::AppHooks& hooks) {
        hooks.stop_plugin_ai = [tarefas] {
            if (auto registry = tarefas.lock()) registry->stop_all();
        };
    });
}

lib::Outcome<std::string> abrir(const lib::AppHandle& app, std::string_view plugin, std::string dono,
                                const Pedido& pedido) {
    // 1.
    if (!conferir(pedido)) return lib::fail("parametro_invalido");
    // 2.
    std::string canal = lib::new_uuid();
    // 3. The plug-in id's characters need no escaping in a path segment.
    std::string rota = "/plugins/" + std::string(plugin) + "/ia";
    ZEL_TRY(auto body, corpo(pedido));
    // 4-7.
    auto tarefas = app.states().ensure<Tarefas>();
    auto tarefa = std::make_shared<Tarefa>();
    // The lambda moves the route and body out through references, which works because insert calls
    // it before returning. The coroutine takes its arguments by value, as it outlives this call.
    tarefas->insert(canal, dono, tarefa, [&] {
        app.spawn(repassar(app, tarefas, dono, canal, std::move(rota), std::move(body), tarefa));
    });
    return canal;
}

void parar(const lib::AppHandle& app, const std::string& dono, const std::string& canal) {
    auto tarefas = app.try_state<Tarefas>();
    if (!tarefas) return;
    // The order matters: taking the entry first keeps the task from sending its own final event,
    // and stopping next waits out a piece being sent, so "parada" comes last. If the task has
    // already removed its entry, nothing is sent here.
    auto tarefa = tarefas->take(dono, canal);
    if (!tarefa) return;
    tarefa->stop();
    avisar(app, dono, "ia.erro", json::to_value(Erro{canal, "parada", std::nullopt}));
}

// Stops the owner's channels without telling it: no "ia.erro" follows, unlike a single stop.
void parar_do_dono(const lib::AppHandle& app, const std::string& dono) {
    auto tarefas = app.try_state<Tarefas>();
    if (!tarefas) return;
    for (auto& tarefa : tarefas->take_of(dono)) tarefa->stop();
}

void parar_tudo(const lib::AppHandle& app) {
    if (auto tarefas = app.try_state<Tarefas>()) tarefas->stop_all();
}

void avisar(const lib::AppHandle& app, std::string dono, std::string evento, Json dados) {
    lib::emit(app, plugin_ia, Aviso{std::move(dono), std::move(evento), std::move(dados)});
}

// Members that are missing or of another type become empty text or empty lists, so such an event
// is not refused; turn then falls back on the gathered answer for an empty text.
Ponte para_a_ponte(const Json& evento) {
    Ponte ponte;
    ponte.texto = text_member(evento, "text");
    ponte.chamadas = list_member<Chamada>(evento, "calls", [](const Json& e) {
        return Chamada{text_member(e, "id"), text_member(e, "name"), text_member(e, "arguments")};
    });
    ponte.resolvidas = list_member<Resolvida>(evento, "resolved", [](const Json& e) {
        return Resolvida{text_member(e, "toolCallId"), text_member(e, "content")};
    });
    return ponte;
}

// Counts registry entries, so a stopped channel whose task is still winding down is not included.
std::size_t abertas(const lib::AppHandle& app) {
    auto tarefas = app.try_state<Tarefas>();
    return tarefas ? tarefas->size() : 0;
}

} // namespace zel::plugins::ia
