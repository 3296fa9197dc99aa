#pragma once
// Call start detection: while nothing is recorded, a known call application that has held
// the microphone for a while is announced to the interface ("call:ongoing"), which offers
// to start transcribing. The announcement is withdrawn once a recording runs or the
// application lets the microphone go.
//
//   app.spawn([app] { return call::comeco::vigiar(app); });   // once, at start-up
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

namespace zel::call::comeco {

// The announced call.
struct Call {
    std::string app;                   // display name ("Zoom")
    std::optional<std::string> titulo; // no title source here: always null
    std::string app_id;                // the process key
    std::int64_t desde_ms = 0;         // first seen in this stretch of use (wall clock)
    std::int64_t avisada_ms = 0;       // when it was announced

    friend bool operator==(const Call&, const Call&) = default;
};
constexpr auto describe(json::Tag<Call>) {
    return json::record<Call>("OngoingCall", json::required("app", &Call::app), json::optional("titulo", &Call::titulo),
                              json::required("appId", &Call::app_id), json::required("desdeMs", &Call::desde_ms),
                              json::required("avisadaMs", &Call::avisada_ms));
}

// How long a call application must hold the microphone, unbroken, to be announced.
inline constexpr std::chrono::seconds espera_padrao{15};

// The detector's memory, owned by the watcher task.
class Detector {
public:
    using Instant = std::chrono::steady_clock::time_point;

    explicit Detector(std::chrono::milliseconds espera = espera_padrao) : espera_(espera) {}

    // One step: the key to announce and its first-seen wall-clock time, if one qualifies.
    std::optional<std::pair<std::string, std::int64_t>> passo(Instant now, std::int64_t now_ms,
                                                              const Microfones& microfones, bool recording);

private:
    struct Visto {
        Instant desde;
        std::int64_t desde_ms = 0;
    };
    std::chrono::milliseconds espera_;
    std::map<std::string, Visto> vistos_;
    Microfones avisados_; // announced already, or seen during a recording
};

// The current announcement.
class CallsSoltas {
public:
    std::optional<Call> atual() const;
    // Stores `call`; false when it equals what was there (nothing changed).
    bool trocar(std::optional<Call> call);

private:
    mutable std::mutex mutex_;
    std::optional<Call> atual_;
};

// Sets the announcement and tells the windows ("call:ongoing") when it changed.
void definir(const lib::AppHandle& app, std::optional<Call> call);

// The watcher's memory across rounds.
struct Vigilia {
    Detector detector;
    bool falha_avisada = false; // the scan warning is logged once per task
};

// One round: scan, withdraw what no longer holds, announce what qualifies.
boost::asio::awaitable<void> rodada(lib::AppHandle app, Vigilia& vigilia);

// The watcher task: a round 2 seconds after the previous one ended (the first 2 seconds
// after start) until the program stops.
boost::asio::awaitable<void> vigiar(lib::AppHandle app);

// The hold time: 15 s; development builds honour ZEL_CALL_HOLD_MS.
std::chrono::milliseconds espera();

} // namespace zel::call::comeco
