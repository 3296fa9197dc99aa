/*
 * Keeps at most one live room connection per board and passes what the room says to the interface
 * as events. `entrar` asks the server for an address and token, connects, stores the connection
 * and then starts `laco_da_sala`, which forwards events until the stream ends. `mandar` sends
 * through a copy of the stored sender. The map of rooms is shared and guarded by a mutex; whoever
 * takes a connection out of it, `sair` or the loop, is the one that ends it.
 */
#include "quadros/ao_vivo.hpp"

#include "backend/url.hpp"
#include "domain/json/strict.hpp"
#include "lib/channel.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "quadros/events.hpp"
#include "quadros/quadros.hpp"

#include <nlohmann/json.hpp>

namespace zel::quadros {

namespace asio = boost::asio;

// ---- state ----

bool QuadrosAoVivo::aberta(const std::string& board_id) const {
    // The answer may be outdated once the mutex is released; `entrar` relies on it only while
    // holding the join lock.
    std::lock_guard lock(mutex_);
    return salas_.contains(board_id);
}

std::optional<stt::TextSender> QuadrosAoVivo::sender(const std::string& board_id) const {
    std::lock_guard lock(mutex_);
    auto found = salas_.find(board_id);
    if (found == salas_.end()) return std::nullopt;
    // Returns a copy, so the caller can wait on a send without holding the mutex or depending on
    // the stored connection.
    return found->second->envio;
}

std::unique_ptr<Conexao> QuadrosAoVivo::guardar(const std::string& board_id, std::unique_ptr<Conexao> conexao) {
    std::lock_guard lock(mutex_);
    // Indexing creates an empty slot for a new board, so the result is null then and the previous
    // connection otherwise. The caller destroys it after the mutex is released.
    return std::exchange(salas_[board_id], std::move(conexao));
}

std::unique_ptr<Conexao> QuadrosAoVivo::tirar(const std::string& board_id) {
    std::lock_guard lock(mutex_);
    auto found = salas_.find(board_id);
    if (found == salas_.end()) return nullptr;
    auto out = std::move(found->second);
    salas_.erase(found);
    return out;
}

std::unique_ptr<Conexao> QuadrosAoVivo::tirar_se(const std::string& board_id, std::uint64_t numero) {
    std::lock_guard lock(mutex_);
    auto found = salas_.find(board_id);
    // The number tells a connection from its successor: if 4 was replaced by 5, the loop of 4 gets
    // null here and 5 stays in place.
    if (found == salas_.end() || found->second->numero != numero) return nullptr;
    auto out = std::move(found->second);
    salas_.erase(found);
    return out;
}

// ---- joining ----

namespace {

// The join request's reply.
struct Entrada {
    std::string url;
    std::string token;
};
// Both fields are required, so a reply lacking either ends in "resposta_invalida" before any
// connection is tried.
constexpr auto describe(json::Tag<Entrada>) {
    return json::record<Entrada>("EntradaDaSalaDoBoard", json::required("url", &Entrada::url),
                                 json::required("token", &Entrada::token));
}

} // namespace

asio::awaitable<QuadrosResult<void>> entrar(lib::AppHandle app, std::string board_id) {
    auto segment = backend::path_segment(board_id);
    if (!segment) co_return caminho_invalido();
    auto& salas = *app.states().ensure<QuadrosAoVivo>();
    // The request and the socket both end within their own limits, so the lock always comes back.
    auto held = co_await salas.join_lock().acquire();
    // Checked only after the lock is held: of two simultaneous joins to one board, the second
    // waits, finds the room open and succeeds without another request.
    if (salas.aberta(board_id)) co_return QuadrosResult<void>{};

    auto reply = co_await pedir_com_repeticoes(app, "POST", "/boards/" + *segment + "/live", std::nullopt);
    if (!reply) co_return reply.error();
    auto entrada = json::from_value<Entrada>(*reply);
    if (!entrada) {
        log::warn("quadros", "a entrada da sala do board veio num formato inesperado",
                  {{"error", entrada.error().message}});
        co_return QuadrosError::of("resposta_invalida");
    }

    auto conn = co_await stt::connect_zel(std::move(entrada->url), std::move(entrada->token), false);
    if (!conn) {
        log::info("quadros", "não entrou na sala do board", {{"codigo", conn.error().code()}, {"board", board_id}});
        co_return sync_offline();
    }
    if (!conn->text) co_return sync_offline();

    auto conexao = std::make_unique<Conexao>();
    // The sender is copied before `conn->text` is moved into `texto`; the other way round it would
    // read a moved-from value.
    conexao->envio = *conn->text;
    conexao->numero = salas.proximo_numero();
    conexao->audio = std::move(conn->audio);
    conexao->texto = std::move(conn->text);
    const auto numero = conexao->numero;
    // Stored before its loop starts, so a socket that drops at once is still reported.
    auto replaced = salas.guardar(board_id, std::move(conexao));
    // Ends a replaced connection outside the map's mutex. Its loop will then find a different
    // number stored and emit no closing event.
    replaced.reset();
    escutar(app, board_id, numero, std::move(conn->events));
    log::info("quadros", "na sala ao vivo do board", {{"board", board_id}});
    co_return QuadrosResult<void>{};
}

// ---- the room loop ----

namespace {

// Holds references only, so it is built for each event from the loop's own variables.
struct Repasse {
    const lib::AppHandle& app;
    const std::string& board_id;

    void operator()(const stt::SttEvent::Note& n) const {
        lib::emit(app, board_update, AtualizacaoDoBoard{board_id, n.update});
    }
    void operator()(const stt::SttEvent::NoteCompact&) const { lib::emit(app, board_compact, board_id); }
    void operator()(const stt::SttEvent::Presence& p) const {
        lib::emit(app, board_presence, AtualizacaoDoBoard{board_id, p.state});
    }
    // Everything else a room may say means nothing to a board.
    template <class Other>
    void operator()(const Other&) const {}
};

asio::awaitable<void> laco_da_sala(lib::AppHandle app, std::string board_id, std::uint64_t numero,
                                   stt::EventReceiver events) {
    {
        lib::Ending ending(app.runtime().root_stop());
        for (;;) {
            co_await lib::ready_any(events, ending.receiver());
            if (!events.ready()) co_return; // the application ends
            auto ev = co_await events.receive();
            // An empty receive means the stream has ended, which leads to the cleanup below.
            if (!ev) break;
            std::visit(Repasse{app, board_id}, ev->value);
        }
    }
    // Null means `sair` or a newer connection got here first, so a deliberate departure is not
    // announced as a drop.
    auto taken = app.states().ensure<QuadrosAoVivo>()->tirar_se(board_id, numero);
    if (!taken) co_return;
    taken.reset();
    log::info("quadros", "a sala do board caiu", {{"board", board_id}});
    // Emitted after the board has left the map, so a rejoin prompted by this event does not find
    // the old room still open.
    lib::emit(app, board_closed, board_id);
}

} // namespace

void escutar(const lib::AppHandle& app, std::string board_id, std::uint64_t numero, stt::EventReceiver events) {
    app.spawn(laco_da_sala(app, std::move(board_id), numero, std::move(events)));
}

// ---- sending and leaving ----

asio::awaitable<bool> mandar(lib::AppHandle app, std::string board_id, const nlohmann::ordered_json& message) {
    auto sender = app.states().ensure<QuadrosAoVivo>()->sender(board_id);
    if (!sender) co_return false;
    // `message` is a reference, so the caller must keep it alive until this coroutine has
    // finished.
    co_return co_await sender->send(json::write(message));
}

void sair(const lib::AppHandle& app, const std::string& board_id) {
    // Taking the connection out first makes the loop's `tirar_se` return null, which keeps
    // `board_closed` from being emitted. An unknown board is ignored.
    auto gone = app.states().ensure<QuadrosAoVivo>()->tirar(board_id);
    if (!gone) return;
    gone.reset();
    log::info("quadros", "saiu da sala do board", {{"board", board_id}});
}

} // namespace zel::quadros
