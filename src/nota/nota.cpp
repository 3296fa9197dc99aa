/*
 * Follows a meeting's shared note through its live room, and loads or saves the server's copy of
 * it. At most one follow is stored at a time, behind a mutex; `acompanhar` builds it unless a
 * recording on this machine already carries the note or occupies the machine with another meeting.
 * A separate coroutine then reads the room's events and knows its follow only by id, so it can
 * tell on closing whether that follow is still the current one. The server copy goes through plain
 * requests that don't touch this state.
 */
#include "nota/nota.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/channel.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "nota/events.hpp"
#include "nota/room_events.hpp"
#include "storage/store.hpp"

namespace zel::nota {

namespace api = zel::backend::api;
namespace asio = boost::asio;

// ---- state ----

std::optional<std::string> NotaAoVivo::meeting_id() const {
    std::lock_guard lock(mutex_);
    if (!atual_) return std::nullopt;
    return atual_->meeting_id;
}

std::optional<std::string> NotaAoVivo::sala() const {
    std::lock_guard lock(mutex_);
    if (!atual_) return std::nullopt;
    return atual_->sala;
}

// Each follow gets a higher number than the one before, so a listener that outlives its follow
// can't mistake a later one for its own, even for the same meeting.
std::uint64_t NotaAoVivo::next_id() {
    std::lock_guard lock(mutex_);
    return ++ids_;
}

// Hands the previous follow back instead of destroying it here, so that its teardown runs in the
// caller, after the mutex is released.
std::unique_ptr<Acompanhamento> NotaAoVivo::trocar(std::unique_ptr<Acompanhamento> novo) {
    std::lock_guard lock(mutex_);
    return std::exchange(atual_, std::move(novo));
}

std::unique_ptr<Acompanhamento> NotaAoVivo::tirar() {
    std::lock_guard lock(mutex_);
    return std::move(atual_);
}

// Takes the follow only if it is still the one with this id. With follow 4 stored, a listener
// started for 3 gets null and 4 stays in place.
std::unique_ptr<Acompanhamento> NotaAoVivo::tirar_se(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (!atual_ || atual_->id != id) return nullptr;
    return std::move(atual_);
}

// True when this meeting was the one followed and has been dropped; any other meeting's follow is
// left alone.
bool NotaAoVivo::largar(const std::string& meeting_id) {
    std::unique_ptr<Acompanhamento> gone; // dropped outside the lock
    {
        std::lock_guard lock(mutex_);
        if (!atual_ || atual_->meeting_id != meeting_id) return false;
        gone = std::move(atual_);
    }
    return true;
}

void TelaAberta::abriu(const std::string& meeting_id) {
    std::lock_guard lock(mutex_);
    meeting_ = meeting_id;
}

// Clears only a matching meeting. When the screen goes from A to B and B's opening is reported
// before A's closing, B stays marked as open.
void TelaAberta::fechou(const std::string& meeting_id) {
    std::lock_guard lock(mutex_);
    if (meeting_ == meeting_id) meeting_.reset();
}

// With no screen open the optional is empty and equals no id, not even an empty one.
bool TelaAberta::aberta(const std::string& meeting_id) const {
    std::lock_guard lock(mutex_);
    return meeting_ == meeting_id;
}

void tela_abriu(const lib::AppHandle& app, const std::string& meeting_id) {
    app.states().ensure<TelaAberta>()->abriu(meeting_id);
}

void tela_fechou(const lib::AppHandle& app, const std::string& meeting_id) {
    app.states().ensure<TelaAberta>()->fechou(meeting_id);
}

bool tela_aberta(const lib::AppHandle& app, const std::string& meeting_id) {
    return app.states().ensure<TelaAberta>()->aberta(meeting_id);
}

// ---- following ----

void parar(const lib::AppHandle& app) {
    auto notas = app.states().ensure<NotaAoVivo>();
    // Once the follow is out of the state, its listener finds nothing under its id when the events
    // end, so a deliberate stop sends no "live:noteRoomClosed".
    auto gone = notas->tirar(); // dropped outside the lock
    if (!gone) return;
    gone.reset();
    log::info("nota", "deixou de acompanhar a nota da sala");
}

namespace {

void usa_a_gravacao(const std::string& meeting_id, const std::string& sala) {
    log::info("nota", "a nota usa o socket da gravação — não abre o seu", {{"reuniao", meeting_id}, {"sala", sala}});
}

} // namespace

// Answers the room that carries the note, or nothing when the note stays on this machine. The
// recording is looked up again after each wait, since one may start while this coroutine is
// suspended.
asio::awaitable<std::optional<std::string>> acompanhar(lib::AppHandle app, std::string meeting_id) {
    auto& notas = *app.states().ensure<NotaAoVivo>();
    // Held until the coroutine ends, so calls run one after another. A second call for the same
    // meeting waits, then finds the stored follow at step 1 instead of opening another socket.
    auto held = co_await notas.watch_lock().acquire();

    // 1. Already followed.
    if (notas.meeting_id() == meeting_id) co_return notas.sala();
    // 2. Recorded here: the recording's socket carries the note.
    if (auto sala = live::sala_com_audio(app, meeting_id)) {
        usa_a_gravacao(meeting_id, *sala);
        co_return sala;
    }
    // 3. Another meeting is recorded here.
    if (auto gravando = meetings::open_rooms(app).of(meetings::Holder::Recording);
        gravando && gravando->meeting_id != meeting_id) {
        log::warn("nota", "a nota não entra: já há outra reunião ao vivo nesta máquina",
                  {{"pedida", meeting_id}, {"gravando", gravando->meeting_id}});
        co_return std::nullopt;
    }
    // 4. One note at a time.
    parar(app);
    // 5. The note-only join.
    auto entrada = co_await live::entrar_como(app, meeting_id, live::Modo::SoANota);
    // The previous follow has already been stopped by step 4, so a failure from here on leaves no
    // note followed.
    if (!entrada) co_return std::nullopt;
    // 6. A recording may have started meanwhile.
    if (auto sala = live::sala_com_audio(app, meeting_id)) {
        usa_a_gravacao(meeting_id, *sala);
        co_return sala;
    }
    // 7. The socket, without audio.
    auto address = stt::without_audio(entrada->audio_url);
    auto conn = co_await stt::connect_zel(std::move(address), entrada->audio_token, false);
    if (!conn) {
        log::info("nota", "a nota não entrou na sala — fica só nesta máquina", {{"codigo", conn.error().code()}});
        co_return std::nullopt;
    }
    // 8. A recording that arrived during the connection wins.
    if (auto sala = live::sala_com_audio(app, meeting_id)) {
        conn->audio.reset();
        log::info("nota", "a gravação chegou no meio — a nota larga o socket dela",
                  {{"reuniao", meeting_id}, {"sala", *sala}});
        co_return sala;
    }
    // 9-10. The follow: heartbeat interest, second handle, stored; then its listener.
    auto follow = std::make_unique<Acompanhamento>();
    follow->id = notas.next_id();
    follow->meeting_id = meeting_id;
    follow->sala = entrada->sala;
    // `conn->text` is passed on here before it is moved into the follow below; in the other order
    // the open room would get an emptied handle.
    follow->canal = meetings::open_rooms(app).open(meetings::Holder::Note, meeting_id, conn->text);
    follow->presenca = live::bater_ponto(app, *entrada, live::Papel::Nota, meeting_id);
    follow->audio = std::move(conn->audio);
    follow->texto = std::move(conn->text);
    // Read before the move on the next line, which leaves `follow` null.
    auto id = follow->id;
    auto replaced = notas.trocar(std::move(follow));
    replaced.reset();
    // Starts only after the follow is stored. If the room closed at once and the listener ran
    // first, `tirar_se` would find nothing, no closing event would go out and the dead follow
    // would stay.
    escutar(app, meeting_id, std::move(conn->events), id);
    log::info("nota", "acompanhando a nota da sala", {{"reuniao", meeting_id}});
    co_return entrada->sala;
}

// ---- the listener ----

namespace {

// The follower's part: its own offsets for the segments; the rest is what every reader of the
// room does. Recordings alone use the call-end watch, recaps and the provider's turns.
struct Ouvinte {
    lib::AppHandle app;
    RoomEvents room;
    // Set once and kept, so later segments keep their real spacing.
    std::optional<std::int64_t> base; // wall time minus the latest stored segment, from the first segment

    void operator()(const stt::SttEvent::Segment& s) {
        auto now = app.clock().now_ms();
        if (!base) {
            auto store = app.try_state<storage::Store>();
            // Without a store, or when the read fails, the offset counts from 0.
            auto last = store ? store->last_segment_at(room.meeting_id()) : storage::Result<std::int64_t>(std::int64_t{0});
            base = now - (last ? *last : 0);
        }
        // Continues the meeting's stored timeline. With the last segment at 60000 and the first
        // one here arriving at 1000000, `base` is 940000 and the segment lands at 60000; one
        // arriving 5000 ms later lands at 65000. A wall clock set back could make this negative,
        // hence the floor of 0 below.
        auto at = now - *base;
        (void)room.segment(s, at > 0 ? at : 0);
    }
    void operator()(const stt::SttEvent::Note& n) { room.note(n); }
    void operator()(const stt::SttEvent::Presence& p) { room.presence(p); }
    void operator()(const stt::SttEvent::NoteCompact& c) { room.note_compact(c); }
    void operator()(const stt::SttEvent::Resumed& r) { room.resumed(r); }
    void operator()(const stt::SttEvent::Speaker& s) { room.speaker(s); }
    void operator()(const stt::SttEvent::Meeting& m) { room.meeting(m); }
    // A recording's own: the still-going question, pauses, recaps; the provider's turns never
    // come from a room.
    void operator()(const stt::SttEvent::Confirm&) {}
    // The empty overloads are needed: `std::visit` compiles only if the listener accepts every
    // kind of event.
    void operator()(const stt::SttEvent::Confirmed&) {}
    void operator()(const stt::SttEvent::Idle&) {}
    void operator()(const stt::SttEvent::Paused&) {}
    void operator()(const stt::SttEvent::Recap&) {}
    void operator()(const stt::SttEvent::RecapCheck&) {}
    void operator()(const stt::SttEvent::Partial&) {}
    void operator()(const stt::SttEvent::Final&) {}
};

asio::awaitable<void> laco_da_sala(lib::AppHandle app, std::string meeting_id, stt::EventReceiver events,
                                   std::uint64_t follow_id) {
    Ouvinte ouvinte{app, RoomEvents(app, meeting_id, "nota"), std::nullopt};
    lib::Ending ending(app.runtime().root_stop()); // the application's end leaves the room to the server
    for (;;) {
        co_await lib::ready_any(events, ending.receiver());
        // Woken with no event ready means the application is ending: return without taking the
        // follow or telling the interface. When both are ready, the event is handled first.
        if (!events.ready()) co_return;
        auto ev = co_await events.receive();
        // No value means the channel has closed, which leads to the cleanup after the loop.
        if (!ev) break;
        // Store writes run off the asynchronous workers; the events keep the room's order.
        co_await lib::run_blocking([&] { std::visit(ouvinte, ev->value); });
    }
    std::unique_ptr<Acompanhamento> taken;
    taken = app.states().ensure<NotaAoVivo>()->tirar_se(follow_id);
    log::info("nota", "a sala da nota fechou", {{"reuniao", meeting_id}});
    // Sent only if this listener's follow was still stored; after a stop or a replacement, the
    // interface hears nothing of the old room.
    if (taken) lib::emit(app, live_note_room_closed, meeting_id);
}

} // namespace

void escutar(const lib::AppHandle& app, std::string meeting_id, stt::EventReceiver events, std::uint64_t follow_id) {
    app.spawn(laco_da_sala(app, std::move(meeting_id), std::move(events), follow_id));
}

// ---- the server copy ----

namespace {

constexpr std::chrono::seconds note_request_limit{15};

struct NotaGuardada {
    // Absent when the server has no note to give, which is still a readable reply.
    std::optional<std::string> update;
};
constexpr auto describe(json::Tag<NotaGuardada>) {
    return json::record<NotaGuardada>("NotaGuardada", json::optional("update", &NotaGuardada::update));
}

struct CorpoDaNota {
    std::string live_meeting_id;
    std::string update;
};
constexpr auto describe(json::Tag<CorpoDaNota>) {
    return json::record<CorpoDaNota>("CorpoDaNota", json::required("liveMeetingId", &CorpoDaNota::live_meeting_id),
                                     json::required("update", &CorpoDaNota::update));
}

} // namespace

// A failed request and an unreadable body both give a default `Abertura`. Only a body that reads
// sets `respondeu`, with or without a note in it.
asio::awaitable<Abertura> baixar(lib::AppHandle app, std::string sala) {
    api::Route route;
    route.path = "/meetings/shared-note";
    route.query = {{"liveMeetingId", sala}};
    route.total_timeout = note_request_limit;
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) {
        const auto p = api::classify(reply.error());
        if (p.kind == api::Problem::Kind::Unreachable) log::debug("nota", "não deu para perguntar a nota ao servidor");
        else if (p.status != 0) log::debug("nota", "o servidor recusou a nota", {{"status", p.status}});
        co_return Abertura{};
    }
    auto read = json::from_text<NotaGuardada>(reply->body);
    if (!read) co_return Abertura{};
    co_return Abertura{true, std::move(read->update)};
}

asio::awaitable<std::optional<std::string>> guardar(lib::AppHandle app, std::string sala, std::string update) {
    api::Route route;
    route.method = "POST";
    route.path = "/meetings/shared-note";
    // `update` is copied, not moved, because it is the answer below when the reply names no text.
    route.json_body = json::to_text(CorpoDaNota{std::move(sala), update});
    route.total_timeout = note_request_limit;
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) {
        const auto p = api::classify(reply.error());
        // A failure without a status, such as an unreachable server, is not logged here; the
        // caller learns of it from the empty answer.
        if (p.status != 0) log::warn("nota", "a nota não foi guardada no servidor", {{"status", p.status}});
        co_return std::nullopt;
    }
    // Saved. The server holds what was sent; its reply may name what it holds now.
    auto read = json::from_text<NotaGuardada>(reply->body);
    // After sending "A", a reply with update "B" answers "B"; one without the key, or one that
    // can't be read, answers "A", since the request itself succeeded.
    if (read && read->update) co_return std::move(read->update);
    co_return update;
}

} // namespace zel::nota
