// Starting and stopping a dictation, and its two tasks: the audio sender and the turn reader.
#include "dictation/commands.hpp"

#include "audio/settings.hpp"
#include "backend/api.hpp"
#include "dictation/events.hpp"
#include "lib/command.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"
#include "stt/socket.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zel::dictation {

namespace asio = boost::asio;
namespace api = backend::api;
using stt::detail::Frame;
using stt::detail::Socket;

namespace {

using Failed = lib::ErrorCode;

// The socket, once the service said "ready".
struct Pronto {
    std::shared_ptr<Socket> socket;
    std::uint32_t rate = 0;
};

// Holds the one start that may be under way; a start that fails gives it back.
class Reserve {
public:
    explicit Reserve(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Reserve() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->starting = false;
    }
    Reserve(const Reserve&) = delete;
    Reserve& operator=(const Reserve&) = delete;
    // The start registered its dictation (under the state's lock).
    void kept() { state_.reset(); }

private:
    std::shared_ptr<State> state_;
};

constexpr std::string_view refused_credential = "ditado: o BFF recusou a credencial";
constexpr api::StatusCode credential_statuses[] = {{503, {"dictation_unavailable", refused_credential}}};
constexpr api::ProblemCodes credential_problems{
    .area = "ditado",
    .no_token = {"auth"},
    .unauthorized = {"auth", refused_credential},
    .unreachable = {"network"},
    .outdated = {"dictation_failed", refused_credential},
    .unreadable = {"dictation_failed", refused_credential},
    .refused = {"dictation_failed", refused_credential},
    .server_codes = false,
    .statuses = credential_statuses,
};

asio::awaitable<zel::Result<Credential, Failed>> credential(lib::AppHandle app) {
    api::Route route;
    route.method = "POST";
    route.path = "/chat/dictation";
    route.connect_timeout = credential_timeout;
    route.total_timeout = credential_timeout;
    auto reply = co_await api::request(app, std::move(route));
    // By hand: the credential's refusals map to the dictation's own codes (credential_problems).
    if (!reply) co_return lib::fail(api::answer(api::classify(reply.error()), credential_problems));
    auto read = json::from_text<Credential>(reply->body);
    if (!read) {
        log::warn("ditado", "ditado: credencial ilegível");
        co_return lib::fail("dictation_failed");
    }
    co_return std::move(*read);
}

using Opened = zel::Result<std::shared_ptr<Socket>, std::string>;

asio::awaitable<void> open_into(stt::detail::Address address, asio::any_io_executor strand,
                                lib::Sender<std::optional<Opened>> out) {
    auto opened = co_await stt::detail::open_socket(std::move(address), strand);
    std::shared_ptr<Socket> socket;
    if (opened) socket = *opened;
    // Too late: the start gave up waiting.
    if (out.try_send(std::move(opened)) != lib::SendStatus::sent && socket) socket->abort();
}

// The first messages of the service up to its "ready".
asio::awaitable<zel::Result<std::uint32_t, Failed>> wait_ready(Socket& socket) {
    for (;;) {
        auto frame = co_await socket.read();
        switch (frame.kind) {
        case Frame::Kind::text:
            if (auto rate = ready(frame.data)) {
                if (*rate == 0) co_return lib::fail("dictation_failed");
                co_return *rate;
            }
            continue;
        case Frame::Kind::binary: continue;
        case Frame::Kind::closed: {
            // Without a status code there is no reason either. (No conditional expression
            // here: GCC 12 destroys its temporary twice inside a coroutine.)
            std::string_view reason;
            if (frame.close_code) reason = frame.close_reason;
            co_return lib::fail(std::string(end_code(reason)));
        }
        case Frame::Kind::ended:
        case Frame::Kind::failed: co_return lib::fail("network");
        }
    }
}

// Connects (12 s) and waits for "ready" (another 12 s), on the socket's strand.
asio::awaitable<zel::Result<Pronto, Failed>> connect(stt::detail::Address address, asio::any_io_executor strand) {
    // (No structured bindings in coroutines: GCC 12 destroys their object twice.)
    auto opening = lib::channel<std::optional<Opened>>(2);
    auto& tx = opening.first;
    auto& rx = opening.second;
    asio::co_spawn(strand, open_into(std::move(address), strand, tx), asio::detached);
    lib::call_after(strand, connect_timeout, [late = tx] { (void)late.try_send(std::nullopt); });
    tx.reset();
    auto first = co_await rx.receive();
    rx.reset();
    if (!first || !*first) co_return lib::fail("network"); // the 12 s passed
    if (!**first) {
        log::warn("ditado", "ditado: o Agents não conectou", {{"error", (**first).error()}});
        co_return lib::fail("network");
    }
    auto socket = ***first;

    auto settled = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Socket> weak = socket;
    lib::call_after(strand, ready_timeout, [weak, settled] {
        if (settled->exchange(true)) return;
        if (auto s = weak.lock()) s->abort();
    });
    auto rate = co_await wait_ready(*socket);
    if (settled->exchange(true)) {
        socket->abort();
        co_return lib::fail("dictation_failed");
    }
    if (!rate) {
        socket->abort();
        co_return rate.error();
    }
    co_return Pronto{std::move(socket), *rate};
}

// Set when we closed a socket whose service did not close after the stop.
using Cut = std::shared_ptr<std::atomic<bool>>;

asio::awaitable<void> send_audio(std::shared_ptr<Socket> socket, audio::BlockReceiver audio,
                                   lib::Receiver<bool> stop, lib::Receiver<bool> done, std::uint32_t rate,
                                   Cut cut) {
    const auto batch = batch_size(rate);
    std::vector<std::int16_t> buffer;
    buffer.reserve(batch * 2);
    for (;;) {
        if (stop.ready()) break; // fired, or its sender dropped
        if (auto block = audio.try_receive()) {
            buffer.insert(buffer.end(), block->begin(), block->end());
            if (buffer.size() >= batch) {
                if (!co_await socket->write_binary(le_bytes(buffer))) co_return;
                buffer.clear();
            }
            continue;
        }
        if (audio.finished()) break; // the capture ended
        co_await lib::ready_any(stop, audio);
    }
    audio.reset();
    // From here the service has `stop_timeout` to close; the time counts from now, so a peer
    // that no longer reads (our last writes stuck) is cut off too.
    lib::call_after(socket->executor(), stop_timeout, [weak = std::weak_ptr<Socket>(socket), cut] {
        auto s = weak.lock();
        if (!s) return; // both tasks ended
        log::warn("ditado", "ditado: o serviço não fechou depois do stop; fechamos nós");
        cut->store(true);
        s->abort();
    });
    if (!buffer.empty()) (void)co_await socket->write_binary(le_bytes(buffer));
    (void)co_await socket->write_text(stop_message);
    (void)co_await done.receive();
}

asio::awaitable<void> read_turns(lib::AppHandle app, std::shared_ptr<Socket> socket, lib::Sender<bool> done,
                                 std::shared_ptr<State> state, std::uint64_t id, Cut cut) {
    std::string reason;
    for (bool open = true; open;) {
        auto frame = co_await socket->read();
        switch (frame.kind) {
        case Frame::Kind::text:
            if (auto t = turn(frame.data)) lib::emit(app, dictation_event, DictationEvent{std::move(*t)});
            break;
        case Frame::Kind::binary: break;
        case Frame::Kind::closed:
            if (frame.close_code) reason = frame.close_reason;
            else reason = "saiu";
            open = false;
            break;
        case Frame::Kind::ended:
            reason = "saiu";
            open = false;
            break;
        case Frame::Kind::failed:
            if (!cut->load()) log::warn("ditado", "ditado: a conexão caiu", {{"error", frame.error}});
            reason = "network";
            open = false;
            break;
        }
    }
    // Our own close after the stop: the user's stop ended it.
    if (cut->load()) reason = "stop";
    std::string ended_as(end_code(reason));
    if (normal_end(reason)) ended_as = reason;
    log::info("ditado", "ditado: fim", {{"motivo", ended_as}});
    lib::emit(app, dictation_event, end_event(reason));
    (void)done.try_send(true);
    done.reset();

    std::optional<Open> ended;
    {
        std::lock_guard lock(state->mutex);
        if (state->open && state->open->id == id) {
            ended = std::move(state->open);
            state->open.reset();
        }
    }
    // Dropped outside the lock: the stop sender (the audio sender ends) and the microphone.
    ended.reset();
}

} // namespace

asio::awaitable<lib::Outcome<void>> start(lib::AppHandle app, Dictation& dictation, storage::Store& store,
                                           std::string lang) {
    auto state = dictation.state();
    // 1. One dictation at a time: the check also reserves the start, so two overlapping
    //    starts cannot both pass it.
    {
        std::lock_guard lock(state->mutex);
        if (state->open || state->starting) co_return lib::fail("dictation_busy");
        state->starting = true;
    }
    Reserve reserve(state);

    // 2-4. The credential.
    ZEL_CO_TRY(auto cred, co_await credential(app));

    // 5. The address.
    auto where = stt::detail::parse_address(address(cred.url, cred.token, language(lang)));
    if (!where) {
        log::warn("ditado", "ditado: endereço do socket inválido");
        co_return lib::fail("dictation_failed");
    }

    // 6-7. The socket and its "ready".
    asio::any_io_executor strand = asio::make_strand(app.runtime().executor());
    ZEL_CO_TRY(auto ready, co_await asio::co_spawn(strand, connect(std::move(*where), strand), asio::use_awaitable));
    auto socket = std::move(ready.socket);

    // 8. The microphone, at the service's rate (its capture callback sends: a real-time thread).
    auto audio_queue = lib::channel<audio::Block>(audio_queue_capacity, lib::Wakes::real_time);
    // (Named callables: GCC 12 destroys temporaries inside a co_await expression twice.)
    auto read = [&store] { return audio::read_settings(store); };
    auto settings = co_await lib::run_blocking(std::move(read));
    audio::AudioSettings devices;
    if (settings) devices = *settings;
    std::optional<audio::Sink> sink(audio::Sink{std::move(audio_queue.first), ready.rate, mic_gain});
    auto open_mic = [&] { return audio::Capture::open(app, devices, false, std::move(sink)); };
    auto capture = co_await lib::run_blocking(std::move(open_mic));
    if (!capture) {
        socket->abort();
        co_return lib::fail(std::string(capture.error().code()));
    }

    // 9-10. Registered.
    auto stop = lib::channel<bool>(1);
    auto done = lib::channel<bool>(1);
    auto id = state->next.fetch_add(1);
    {
        std::lock_guard lock(state->mutex);
        state->open = Open{std::move(stop.first), id, std::move(*capture)};
        state->starting = false;
        reserve.kept();
    }
    log::info("ditado", "ditado: começou", {{"taxa", ready.rate}, {"host", where->host}});

    // 11. The two tasks, on the socket's strand.
    auto ex = socket->executor();
    auto cut = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(ex, send_audio(socket, std::move(audio_queue.second), std::move(stop.second), std::move(done.second),
                                       ready.rate, cut),
                   asio::detached);
    asio::co_spawn(ex, read_turns(app, socket, std::move(done.first), state, id, cut), asio::detached);
    co_return lib::Outcome<void>{};
}

lib::Outcome<void> stop(Dictation& dictation) {
    auto& state = *dictation.state();
    std::optional<audio::Capture> capture;
    std::optional<lib::Sender<bool>> stop;
    {
        std::lock_guard lock(state.mutex);
        if (state.open) {
            capture = std::move(state.open->capture);
            state.open->capture.reset();
            stop = std::move(state.open->stop);
            state.open->stop.reset();
        }
    }
    if (capture) capture->close();
    if (stop) (void)stop->try_send(true);
    return {};
}

void add_commands(lib::CommandRows& rows) {
    rows.add(lib::command<&start>("chat_dictation_start", lib::async, lib::Area::Recording, {"lang"}));
    rows.add(lib::command<&stop>("chat_dictation_stop", lib::immediate, lib::Area::Recording));
    rows.add_event(lib::event_row(dictation_event));
}

} // namespace zel::dictation
