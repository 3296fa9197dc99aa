/*
 * Watches for calls that nobody is recording. watch owns the memory and runs round after round;
 * each one passes a scan and the recording state to Detector::step, and what it finds goes to
 * announce. Announcement holds the current call under a lock, and an event is sent only when that
 * value changes.
 */
#include "call/start_watch.hpp"

#include "call/apps.hpp"
#include "call/events.hpp"
#include "call/recording.hpp"
#include "config/app_config.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"

#include <charconv>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <vector>

namespace zel::call::start_watch {

using namespace std::chrono_literals;

namespace {
constexpr auto round_pause = 2s;
} // namespace

std::optional<std::pair<std::string, std::int64_t>> Detector::step(Instant now, std::int64_t now_ms,
                                                                   const Microphones& microphones, bool recording) {
    // 1. A key that left the microphone starts afresh when it comes back.
    std::erase_if(seen_, [&](const auto& entry) { return !microphones.contains(entry.first); });
    // Forgetting the key here lets an application that leaves and returns be announced again.
    std::erase_if(announced_, [&](const std::string& key) { return !microphones.contains(key); });
    // 2. First sightings.
    for (const auto& key : microphones) seen_.try_emplace(key, Seen{now, now_ms});
    // 3. Whatever holds the microphone during a recording is not announced afterwards.
    if (recording) {
        // A call still open when its recording stops therefore stays unannounced until it lets the
        // microphone go.
        announced_.insert(microphones.begin(), microphones.end());
        return std::nullopt;
    }
    // 4-5. The call application with the smallest key among those held long enough (the map
    //      is in byte order of its keys).
    for (const auto& [key, seen] : seen_) {
        if (announced_.contains(key) || !app_name(key)) continue;
        // A key first seen in this step has been held for zero time. With the 15 s hold, one seen
        // at 100 s qualifies at the first round from 115 s on.
        const auto held = now > seen.since ? now - seen.since : Instant::duration::zero();
        if (held < hold_) continue;
        // Marked before returning, so each stretch of use is announced once; a second application
        // that qualifies waits for the next round.
        announced_.insert(key);
        return std::pair{key, seen.since_ms};
    }
    return std::nullopt;
}

std::optional<Call> Announcement::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

bool Announcement::replace(std::optional<Call> call) {
    std::lock_guard lock(mutex_);
    // Withdrawing when nothing is announced ends here, without an event.
    if (current_ == call) return false;
    current_ = std::move(call);
    return true;
}

void announce(const lib::AppHandle& app, std::optional<Call> call) {
    if (!app.state<Announcement>().replace(call)) return;
    lib::emit(app, ongoing_event, call);
}

boost::asio::awaitable<void> round(lib::AppHandle app, WatchMemory& memory) {
    // 1. Who holds the microphone (on the pool for blocking work).
    zel::Result<Microphones, std::string> scan = std::string();
    try {
        scan = co_await lib::run_blocking([&app] { return microphone_users(app); });
    } catch (const std::exception&) {
        co_return;
    }
    if (!scan) {
        if (!memory.scan_failure_logged) {
            memory.scan_failure_logged = true;
            log::warn("call", "não deu para saber quem usa o microfone", {{"error", scan.error()}});
        }
        // The detector and the announcement stay as they were: an unknown state is not taken as a
        // free microphone.
        co_return;
    }
    const Microphones& microphones = *scan;
    // 2. Whether a recording runs.
    const bool recording = recording_running(app);
    // 3. An announcement that no longer holds is withdrawn.
    if (auto current = app.state<Announcement>().current()) {
        // Withdrawal comes before detection, so a call found in this same round is announced after
        // the old one is cleared.
        if (recording || !microphones.contains(current->app_id)) announce(app, std::nullopt);
    }
    // 4. The detection step.
    auto& clock = app.clock();
    auto found = memory.detector.step(clock.steady_now(), clock.now_ms(), microphones, recording);
    // 5. The announcement.
    if (!found) co_return;
    auto& [key, since_ms] = *found;
    log::info("call", "reunião em andamento sem gravação — avisando", {{"app", key}, {"titulo", "-"}});
    announce(app, Call{app_name(key).value_or(std::string()), std::nullopt, key, since_ms, clock.now_ms()});
}

boost::asio::awaitable<void> watch(lib::AppHandle app) {
    WatchMemory memory{Detector(hold_time())};
    co_await lib::sleep_for(round_pause);
    while (!app.stopping()) {
        co_await round(app, memory);
        co_await lib::sleep_for(round_pause);
    }
}

std::chrono::milliseconds hold_time() {
    if (!config::development_build()) return default_hold;
    const char* text = std::getenv("ZEL_CALL_HOLD_MS");
    if (!text) return default_hold;
    const std::string_view view(text);
    std::int64_t ms = 0;
    auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), ms);
    // The whole text must be a non-negative number: 1500 gives 1.5 s, while 15s, -1 or a value out
    // of range falls back to the default.
    if (ec != std::errc() || end != view.data() + view.size() || ms < 0) return default_hold;
    return std::chrono::milliseconds(ms);
}

} // namespace zel::call::start_watch
