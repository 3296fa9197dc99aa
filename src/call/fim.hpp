#pragma once
// Call end and the still-going question: while a meeting is recorded, the user is asked
// whether it still goes on when the call application lets the microphone go ("call"), when
// the room says nobody spoke for long ("silencio") or when the room asks for a confirmation
// after hours of recording ("hora"). The question ("recording:question") carries a deadline;
// keep sends {"type":"confirm"} to the room, stop (or no answer by the deadline) stops the
// transcription. A question is withdrawn when its reason goes away.
//
//   call::fim::start(app, meeting_id);          // the recording started
//   call::fim::encerrar(app);                   // the recording stops
//   call::fim::sala_pediu(app, hours, seconds); // the room's "confirm"
//   call::fim::sala_confirmou(app);             // the room's "confirmed"
//   call::fim::sala_dormiu(app, asleep);        // the room's "idle"
#include "call/microfone.hpp"
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zel::call::fim {

// The question as the interface sees it.
struct Pergunta {
    std::uint64_t id = 0;
    std::string meeting_id;
    std::string motivo;              // "call", "silencio" or "hora"
    std::optional<std::string> app;  // "call": the application's display name, if known
    std::int64_t prazo_ms = 0;       // the deadline, wall clock
    std::optional<std::uint64_t> horas; // "hora" only; the key is left out otherwise

    friend bool operator==(const Pergunta&, const Pergunta&) = default;
};
constexpr auto describe(json::Tag<Pergunta>) {
    using P = Pergunta;
    return json::record<P>("RecordingQuestion", json::required("id", &P::id),
                           json::required("meetingId", &P::meeting_id), json::required("motivo", &P::motivo),
                           json::optional("app", &P::app), json::required("prazoMs", &P::prazo_ms),
                           json::optional("horas", &P::horas).omitted_when_empty());
}

inline constexpr std::string_view motivo_call = "call";
inline constexpr std::string_view motivo_silencio = "silencio";
inline constexpr std::string_view motivo_hora = "hora";

// The pending question and the process key whose release caused it (empty for the room's
// reasons; never shown to the interface).
struct Pendente {
    Pergunta pergunta;
    std::string processo;
};

// What a new question is made of.
struct Pedido {
    std::uint64_t token = 0;
    std::string meeting_id;
    std::string_view motivo;
    std::optional<std::uint64_t> horas;
    std::optional<std::string> app;
    std::string processo;
    std::chrono::milliseconds duracao{0};
};

// The watch of the running recording and its pending question. Each operation is one short
// critical section; events are sent by the callers after it.
class FimDaCall {
public:
    struct Vigiada {
        std::uint64_t geracao = 0;
        std::optional<std::string> reuniao;
    };

    // A new recording: advances the generation (the new value is the token), sets the
    // meeting and takes the pending question out.
    std::pair<std::uint64_t, std::optional<Pendente>> comecar(std::string meeting_id);
    // The recording ended: advances the generation, clears the meeting and the question.
    std::optional<Pendente> encerrar();
    Vigiada vigiada() const;
    std::optional<Pendente> pendente() const;
    // Creates the question when the token is current and none is pending.
    std::optional<Pergunta> criar(const Pedido& pedido, std::int64_t now_ms);
    // Withdraws the pending question if it has this id.
    bool tirar(std::uint64_t id);

private:
    mutable std::mutex mutex_;
    std::optional<Pendente> pendente_;
    std::optional<std::string> reuniao_;
    std::uint64_t geracao_ = 0;
    std::uint64_t ultimo_id_ = 0; // never reset: ids grow across recordings
};

// The release detector of one watcher.
class Vigia {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // One step: the key of a process that let the microphone go and stayed away long enough.
    std::optional<std::string> passo(Instant now, const Microfones& microfones);

private:
    std::map<std::string, Instant> usando_;
    std::optional<std::pair<std::string, Instant>> soltou_;
};

// ---- the operations (all send their events after the lock is released) ----

void start(const lib::AppHandle& app, std::string meeting_id);
void encerrar(const lib::AppHandle& app);
bool vale(const lib::AppHandle& app, std::uint64_t token);
bool tirar(const lib::AppHandle& app, std::uint64_t id);
void voltou(const lib::AppHandle& app, const Microfones& microfones);
void perguntar(const lib::AppHandle& app, std::uint64_t token, const std::string& meeting_id,
               const std::string& processo);
void sala_pediu(const lib::AppHandle& app, std::uint64_t horas, std::uint64_t prazo_s);
void sala_confirmou(const lib::AppHandle& app);
void sala_dormiu(const lib::AppHandle& app, bool asleep);
void fazer_pergunta(const lib::AppHandle& app, Pedido pedido);
// The user's answer; an id that is no longer pending changes nothing.
void responder(const lib::AppHandle& app, std::uint64_t id, bool keep);

// The per-recording watcher task.
boost::asio::awaitable<void> vigiar(lib::AppHandle app, std::string meeting_id, std::uint64_t token);

// The deadline of the room's confirmation: its seconds clamped to 15..300.
std::chrono::seconds prazo_da_sala(std::uint64_t prazo_s);

} // namespace zel::call::fim
