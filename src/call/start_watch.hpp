#pragma once
// Call start detection: while nothing is recorded, a known call application that has held
// the microphone for a while is announced to the interface ("call:ongoing"), which offers
// to start transcribing. The announcement is withdrawn once a recording runs or the
// application lets the microphone go.
//
//   app.spawn([app] { return call::start_watch::watch(app); });   // once, at start-up
#include "call/microphones.hpp"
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

namespace zel::call::start_watch {

// The announced call.
struct Call {
    std::string app;                  // display name ("Zoom")
    std::optional<std::string> title; // no title source here: always null
    std::string app_id;               // the process key
    std::int64_t since_ms = 0;        // first seen in this stretch of use (wall clock)
    std::int64_t announced_ms = 0;    // when it was announced

    friend bool operator==(const Call&, const Call&) = default;
};
constexpr auto describe(json::Tag<Call>) {
    return json::record<Call>("OngoingCall", json::required("app", &Call::app), json::optional("titulo", &Call::title),
                              json::required("appId", &Call::app_id), json::required("desdeMs", &Call::since_ms),
                              json::required("avisadaMs", &Call::announced_ms));
}

// How long a call application must hold the microphone, unbroken, to be announced.
inline constexpr std::chrono::seconds default_hold{15};

// The detector's memory, owned by the watcher task.
class Detector {
public:
    using Instant = std::chrono::steady_clock::time_point;

    explicit Detector(std::chrono::milliseconds hold_time = default_hold) : hold_(hold_time) {}

    // One step: the key to announce and its first-seen wall-clock time, if one qualifies.
    std::optional<std::pair<std::string, std::int64_t>> step(Instant now, std::int64_t now_ms,
                                                             const Microphones& microphones, bool recording);

private:
    struct Seen {
        Instant since;
        std::int64_t since_ms = 0;
    };
    std::chrono::milliseconds hold_;
    std::map<std::string, Seen> seen_;
    Microphones announced_; // announced already, or seen during a recording
};

// The current announcement.
class Announcement {
public:
    std::optional<Call> current() const;
    // Stores `call`; false when it equals what was there (nothing changed).
    bool replace(std::optional<Call> call);

private:
    mutable std::mutex mutex_;
    std::optional<Call> current_;
};

// Sets the announcement and tells the windows ("call:ongoing") when it changed.
void announce(const lib::AppHandle& app, std::optional<Call> call);

// The watcher's memory across rounds.
struct WatchMemory {
    Detector detector;
    bool scan_failure_logged = false; // the scan warning is logged once per task
};

// One round: scan, withdraw what no longer holds, announce what qualifies.
boost::asio::awaitable<void> round(lib::AppHandle app, WatchMemory& memory);

// The watcher task: a round 2 seconds after the previous one ended (the first 2 seconds
// after start) until the program stops.
boost::asio::awaitable<void> watch(lib::AppHandle app);

// The hold time: 15 s; development builds honour ZEL_CALL_HOLD_MS.
std::chrono::milliseconds hold_time();

} // namespace zel::call::start_watch
