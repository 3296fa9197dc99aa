/*
 * Runs the polling loop behind the ongoing-call announcement. vigiar keeps one Vigilia for the
 * life of the task and hands it to rodada, which scans the microphone on the blocking pool and
 * feeds the result to Detector::passo. A key that comes back goes through definir, which stores it
 * in CallsSoltas and emits the event on a change. The detector belongs to that one task and has no
 * lock; CallsSoltas is guarded by its mutex.
 */
#include "call/comeco.hpp"

#include "call/apps.hpp"
#include "call/events.hpp"
#include "call/gravacao.hpp"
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

namespace zel::call::comeco {

using namespace std::chrono_literals;

namespace {
constexpr auto pausa = 2s;
} // namespace

// Time is counted per key from the first scan that shows it, and one scan without the key resets
// it. With a hold of 15 s and a key first seen at 0 s, a step at 14 s passes it over and one at 16
// s returns it.
std::optional<std::pair<std::string, std::int64_t>> Detector::passo(Instant now, std::int64_t now_ms,
                                                                    const Microfones& microfones, bool recording) {
    // 1. A key that left the microphone starts afresh when it comes back.
    std::erase_if(vistos_, [&](const auto& entry) { return !microfones.contains(entry.first); });
    std::erase_if(avisados_, [&](const std::string& key) { return !microfones.contains(key); });
    // 2. First sightings.
    for (const auto& key : microfones) vistos_.try_emplace(key, Visto{now, now_ms});
    // 3. Whatever holds the microphone during a recording is not announced afterwards.
    if (recording) {
        // The marks outlast the recording: a key stays here until a scan misses it, so an
        // application still holding the microphone when recording ends is not offered.
        avisados_.insert(microfones.begin(), microfones.end());
        return std::nullopt;
    }
    // 4-5. The call application with the smallest key among those held long enough (the map
    //      is in byte order of its keys).
    for (const auto& [key, visto] : vistos_) {
        if (avisados_.contains(key) || !nome_do_app(key)) continue;
        const auto held = now > visto.desde ? now - visto.desde : Instant::duration::zero();
        if (held < espera_) continue;
        // Marking before returning keeps one stretch of use to one announcement; a second key that
        // qualifies waits for a later step.
        avisados_.insert(key);
        return std::pair{key, visto.desde_ms};
    }
    return std::nullopt;
}

std::optional<Call> CallsSoltas::atual() const {
    std::lock_guard lock(mutex_);
    return atual_;
}

bool CallsSoltas::trocar(std::optional<Call> call) {
    std::lock_guard lock(mutex_);
    if (atual_ == call) return false;
    atual_ = std::move(call);
    return true;
}

void definir(const lib::AppHandle& app, std::optional<Call> call) {
    if (!app.state<CallsSoltas>().trocar(call)) return;
    lib::emit(app, ongoing_event, call);
}

boost::asio::awaitable<void> rodada(lib::AppHandle app, Vigilia& vigilia) {
    // 1. Who holds the microphone (on the pool for blocking work).
    zel::Result<Microfones, std::string> scan = std::string();
    try {
        scan = co_await lib::run_blocking([&app] { return usando_microfone(app); });
    } catch (const std::exception&) {
        co_return;
    }
    // A failed scan changes neither the announcement nor the detector, so hold times run on across
    // it.
    if (!scan) {
        if (!vigilia.falha_avisada) {
            vigilia.falha_avisada = true;
            log::warn("call", "não deu para saber quem usa o microfone", {{"error", scan.error()}});
        }
        co_return;
    }
    const Microfones& microfones = *scan;
    // 2. Whether a recording runs.
    const bool recording = gravando(app);
    // 3. An announcement that no longer holds is withdrawn.
    if (auto atual = app.state<CallsSoltas>().atual()) {
        if (recording || !microfones.contains(atual->app_id)) definir(app, std::nullopt);
    }
    // 4. The detection step.
    auto& clock = app.clock();
    // Called during a recording too, since that is when passo marks the keys to keep quiet about.
    auto found = vigilia.detector.passo(clock.steady_now(), clock.now_ms(), microfones, recording);
    // 5. The announcement.
    if (!found) co_return;
    auto& [key, desde_ms] = *found;
    log::info("call", "reunião em andamento sem gravação — avisando", {{"app", key}, {"titulo", "-"}});
    definir(app, Call{nome_do_app(key).value_or(std::string()), std::nullopt, key, desde_ms, clock.now_ms()});
}

boost::asio::awaitable<void> vigiar(lib::AppHandle app) {
    Vigilia vigilia{Detector(espera())};
    co_await lib::sleep_for(pausa);
    while (!app.stopping()) {
        co_await rodada(app, vigilia);
        co_await lib::sleep_for(pausa);
    }
}

std::chrono::milliseconds espera() {
    if (!config::development_build()) return espera_padrao;
    const char* text = std::getenv("ZEL_CALL_HOLD_MS");
    if (!text) return espera_padrao;
    const std::string_view view(text);
    std::int64_t ms = 0;
    auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), ms);
    // The whole text must be a non-negative number: "1500" gives 1.5 s, "15s" falls back to the
    // default, and "0" announces at the first sighting.
    if (ec != std::errc() || end != view.data() + view.size() || ms < 0) return espera_padrao;
    return std::chrono::milliseconds(ms);
}

} // namespace zel::call::comeco
