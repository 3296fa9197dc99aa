/*
 * Watches the microphone while a recording runs and manages the single question about whether the
 * meeting goes on. start opens a new generation in EndWatch and spawns watch with that generation
 * as its token; each round feeds a scan to ReleaseDetector, and a lasting release leads through
 * ask to ask_question. room_asked and room_idle reach the same point without the detector. A
 * question ends through withdraw, or when start or stop takes it out, and the mutex in EndWatch
 * decides which caller gets it. stop does not cancel the watcher, whose stale token makes it leave
 * at its next check.
 */
#include "call/end_watch.hpp"

#include "call/apps.hpp"
#include "call/events.hpp"
#include "call/recording.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "meetings/base/common.hpp"

#include <algorithm>
#include <exception>
#include <tuple>
#include <vector>

namespace zel::call::end_watch {

using namespace std::chrono_literals;

namespace {

constexpr auto round_pause = 2s;
constexpr auto default_duration = 30s; // "call" and "silencio"
constexpr auto call_use = 10s;         // a known call application's use before its release counts
constexpr auto other_use = 60s;        // any other process's
constexpr auto grace = 10s;            // how long a release must last

// The watch's state: registered at start-up; made on first use where start-up did not run.
EndWatch& end_watch_of(const lib::AppHandle& app) { return *app.states().ensure<EndWatch>(); }

void send_question(const lib::AppHandle& app, const std::optional<Question>& question) {
    lib::emit(app, question_event, question);
}

} // namespace

// ---- EndWatch ----

std::pair<std::uint64_t, std::optional<PendingQuestion>> EndWatch::start(std::string meeting_id) {
    std::lock_guard lock(mutex_);
    // The new value invalidates the token of an earlier watcher, and the old question is handed
    // back so the caller can send the event outside the lock.
    ++generation_;
    meeting_ = std::move(meeting_id);
    return {generation_, std::exchange(pending_, std::nullopt)};
}

std::optional<PendingQuestion> EndWatch::stop() {
    std::lock_guard lock(mutex_);
    // Advancing here too makes a create call that still holds the old token fail after the
    // recording ended.
    ++generation_;
    meeting_.reset();
    return std::exchange(pending_, std::nullopt);
}

EndWatch::Watched EndWatch::watched() const {
    std::lock_guard lock(mutex_);
    return {generation_, meeting_};
}

std::optional<PendingQuestion> EndWatch::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

// The token and the pending question are checked under the same lock as the store, so two requests
// cannot both succeed. A request made while one is pending is dropped, not queued. With now_ms at
// 1000000 and a 30 s duration, the deadline is 1030000.
std::optional<Question> EndWatch::create(const QuestionRequest& request, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    if (request.token != generation_ || pending_) return std::nullopt;
    Question question{++last_id_, request.meeting_id, std::string(request.reason), request.app,
                      std::max<std::int64_t>(now_ms, 0) + std::chrono::milliseconds(request.duration).count(),
                      request.hours};
    pending_ = PendingQuestion{question, request.process};
    return question;
}

// Matching the id and clearing under one lock lets just one of several callers get true, and keeps
// a late one from removing a newer question.
bool EndWatch::withdraw(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    if (!pending_ || pending_->question.id != id) return false;
    pending_.reset();
    return true;
}

// ---- ReleaseDetector ----

std::optional<std::string> ReleaseDetector::step(Instant now, const Microphones& microphones) {
    // 1. First sightings since each key last appeared.
    for (const auto& key : microphones) holding_.try_emplace(key, now);
    // 2. A process that came back within the grace period is not a release.
    if (released_ && microphones.contains(released_->first)) released_.reset();
    // 3. The released keys: known call applications first, then in byte order.
    std::vector<std::tuple<bool, std::string, Instant>> released;
    // The flag is false for a known call application, and false sorts before true, so those come
    // first.
    for (const auto& [key, since] : holding_)
        if (!microphones.contains(key)) released.emplace_back(!app_name(key).has_value(), key, since);
    std::sort(released.begin(), released.end(),
              [](const auto& a, const auto& b) { return std::tie(std::get<0>(a), std::get<1>(a)) <
                                                        std::tie(std::get<0>(b), std::get<1>(b)); });
    // 4. The first that was used long enough is observed; the others are dropped.
    for (const auto& [other_process, key, since] : released) {
        // Erased even when the use was too short or another release is already being timed, so a
        // key that returns has its use counted from the comeback. Example: "zoom" seen at 0 s and
        // gone at 12 s was used for 12 s, over its 10 s minimum, and is reported if still away at
        // 22 s; an unknown process with the same times is dropped, as it needs 60 s.
        holding_.erase(key);
        const auto minimum_use = other_process ? other_use : call_use;
        if (!released_ && now - since >= minimum_use) released_ = std::pair{key, now};
    }
    // 5. A release that lasted.
    if (released_ && now - released_->second >= grace) return std::exchange(released_, std::nullopt)->first;
    return std::nullopt;
}

// ---- operations ----

void start(const lib::AppHandle& app, std::string meeting_id) {
    auto [token, pending] = end_watch_of(app).start(meeting_id);
    if (pending) send_question(app, std::nullopt);
    // The lambda moves its captures into the coroutine's by-value parameters, so the running task
    // does not depend on the lambda's lifetime.
    app.spawn([app, meeting_id = std::move(meeting_id), token = token]() mutable {
        return watch(std::move(app), std::move(meeting_id), token);
    });
}

void stop(const lib::AppHandle& app) {
    if (end_watch_of(app).stop()) send_question(app, std::nullopt);
}

bool is_current(const lib::AppHandle& app, std::uint64_t token) {
    return end_watch_of(app).watched().generation == token && recording_running(app);
}

bool withdraw(const lib::AppHandle& app, std::uint64_t id) {
    if (!end_watch_of(app).withdraw(id)) return false;
    send_question(app, std::nullopt);
    return true;
}

void process_back(const lib::AppHandle& app, const Microphones& microphones) {
    auto pending = end_watch_of(app).pending();
    // Questions raised by the room carry no process key, so a scan never withdraws them here.
    if (!pending || pending->process.empty() || !microphones.contains(pending->process)) return;
    if (withdraw(app, pending->question.id)) log::info("call", "a call voltou a usar o microfone — pergunta retirada");
}

void ask(const lib::AppHandle& app, std::uint64_t token, const std::string& meeting_id,
         const std::string& process) {
    log::info("call", "a call soltou o microfone: perguntando se a reunião acabou", {{"app", process}});
    ask_question(app, QuestionRequest{token, meeting_id, reason_call, std::nullopt, app_name(process), process,
                                      default_duration});
}

std::chrono::seconds room_deadline(std::uint64_t deadline_s) {
    // Clamping while the value is still unsigned keeps a huge one from overflowing the conversion:
    // 5 becomes 15, 60 stays, 1000 becomes 300.
    return std::chrono::seconds(std::clamp<std::uint64_t>(deadline_s, 15, 300));
}

void room_asked(const lib::AppHandle& app, std::uint64_t hours, std::uint64_t deadline_s) {
    auto watched = end_watch_of(app).watched();
    if (!watched.meeting || !is_current(app, watched.generation)) return;
    log::info("call", "a sala pediu confirmação de que a reunião continua", {{"horas", hours}});
    ask_question(app, QuestionRequest{watched.generation, *watched.meeting, reason_hours, hours, std::nullopt, {},
                                      room_deadline(deadline_s)});
}

void room_confirmed(const lib::AppHandle& app) {
    auto pending = end_watch_of(app).pending();
    if (!pending || pending->question.reason != reason_hours) return;
    if (withdraw(app, pending->question.id))
        log::info("call", "outra pessoa confirmou que a reunião continua: pergunta retirada");
}

void room_idle(const lib::AppHandle& app, bool asleep) {
    auto& watch = end_watch_of(app);
    auto watched = watch.watched();
    auto pending = watch.pending();
    if (asleep) {
        if (!watched.meeting || !is_current(app, watched.generation)) return;
        log::info("call", "a sala dormiu por silêncio: perguntando se a reunião acabou");
        ask_question(app, QuestionRequest{watched.generation,
                                          *watched.meeting,
                                          reason_silence,
                                          std::nullopt,
                                          std::nullopt,
                                          {},
                                          default_duration});
        return;
    }
    // Speech resuming settles just the silence question; one raised for another reason stays
    // pending.
    if (!pending || pending->question.reason != reason_silence) return;
    if (withdraw(app, pending->question.id)) log::info("call", "voltaram a falar: pergunta do silêncio retirada");
}

void ask_question(const lib::AppHandle& app, QuestionRequest request) {
    auto question = end_watch_of(app).create(request, app.clock().now_ms());
    if (!question) return; // another question is pending, or the recording is not this one
    send_question(app, question);
    // The deadline is a relative wait; the first of the answer and the deadline to take the
    // question out wins.
    app.runtime().call_after(app.runtime().executor(), request.duration,
                    [app, id = question->id, reason = question->reason] {
                        // The timer is not cancelled when the question goes away. It finds its id
                        // no longer pending and ends here, and since ids are not reused it cannot
                        // stop a later recording.
                        if (app.stopping() || !withdraw(app, id)) return;
                        log::info("call", "ninguém respondeu: a transcrição parou", {{"motivo", reason}});
                        stop_recording(app);
                    });
}

void answer(const lib::AppHandle& app, std::uint64_t id, bool keep) {
    auto pending = end_watch_of(app).pending();
    // Read before withdraw, which clears the question and the meeting id with it.
    std::string meeting_id = pending && pending->question.id == id ? pending->question.meeting_id : std::string();
    if (!withdraw(app, id)) return; // no longer pending: ignored
    if (keep) {
        log::info("call", "a reunião continua — a gravação segue");
        // Delivery is best effort: the question is already gone, and a failed send is only logged
        // while the recording goes on.
        if (!meetings::send_to_room(app, meeting_id, lib::Json{{"type", "confirm"}}))
            log::warn("call", "a confirmação não chegou à sala: sem conexão com ela agora");
        return;
    }
    log::info("call", "a reunião acabou — a transcrição parou");
    stop_recording(app);
}

boost::asio::awaitable<void> watch(lib::AppHandle app, std::string meeting_id, std::uint64_t token) {
    ReleaseDetector detector;
    Microphones previous;
    bool scan_failure_logged = false;
    co_await lib::sleep_for(round_pause);
    for (;;) {
        // 1. The recording stopped, or a newer one took over.
        if (app.stopping() || !is_current(app, token)) co_return;
        // 2. Who holds the microphone.
        zel::Result<Microphones, std::string> scan = std::string();
        try {
            scan = co_await lib::run_blocking([&app] { return microphone_users(app); });
        } catch (const std::exception& e) {
            // An exception takes the same path as a reported error: this round is skipped, and
            // previous and the detector stay as they were.
            scan = std::string(e.what());
        }
        if (!scan) {
            if (!scan_failure_logged) {
                scan_failure_logged = true;
                log::warn("call", "não deu para saber quem usa o microfone", {{"error", scan.error()}});
            }
        } else {
            // 3. What changed since the last round.
            for (const auto& key : *scan)
                if (!previous.contains(key)) log::info("call", "microfone: pegou", {{"app", key}});
            for (const auto& key : previous)
                if (!scan->contains(key)) log::info("call", "microfone: soltou", {{"app", key}});
            previous = *scan;
            // 4-6. A question whose process is back goes away; a lasting release asks.
            process_back(app, *scan);
            // Runs after process_back so that a question withdrawn by this scan makes room for a
            // new one; in the other order create would refuse it, and the detector reports a
            // release once.
            if (auto process = detector.step(app.clock().steady_now(), *scan))
                ask(app, token, meeting_id, *process);
        }
        // 7.
        co_await lib::sleep_for(round_pause);
    }
}

} // namespace zel::call::end_watch
