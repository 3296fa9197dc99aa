/*
 * Drains the queue of meetings waiting for upload, in rounds that run one after another for as
 * long as the app lives. round_loop owns the Loop and passes it to each one_round, which picks
 * candidates, sends them one at a time and turns each outcome into a change in the store or in
 * loop.stumbles. The Loop stays inside that one coroutine and has no lock, while LastLive is
 * shared through the app's states and guards itself with a mutex. The GET helpers at the end are
 * independent of the loop.
 */
#include "sync/loop.hpp"

#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"
#include "sync/hooks.hpp"
#include "sync/removal.hpp"
#include "sync/sweep.hpp"
#include "sync/upload.hpp"

#include <algorithm>

namespace zel::sync {

using boost::asio::awaitable;

// Only one meeting is remembered, so a meeting other than the last registered one passes at once.
// The cast drops fractions of a second: 599.9 s counts as 599 and is still too early, 600 s
// passes.
bool LastLive::passed(const std::string& meeting_id, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!last_ || last_->first != meeting_id) return true;
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - last_->second);
    return elapsed >= LIVE_INTERVAL;
}

// Overwrites the previous entry, whichever meeting it was for. Call it only after a successful
// upload, or a failed one would hold the meeting back for a whole LIVE_INTERVAL.
void LastLive::register_state(const std::string& meeting_id, std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    last_.emplace(meeting_id, now);
}

bool interval_passed(const lib::AppHandle& app, const std::string& meeting_id) {
    return app.states().emplace<LastLive>()->passed(meeting_id, app.clock().steady_now());
}

namespace {

// The queue's candidates for this round: meetings that are waiting out their failures are
// passed over, so they never take the place of the others.
awaitable<storage::Result<std::vector<std::string>>> candidates(storage::Store& store, Loop& loop) {
    // Meetings that are waiting still have their queue rows and could fill the whole answer. The
    // limit grows by their number: with 2 waiting the store is asked for 7 ids, so passing over
    // both still leaves 5.
    std::int64_t waiting = 0;
    for (auto it = loop.stumbles.begin(); it != loop.stumbles.end(); ++it)
        if (it->second.wait_until > loop.rounds) ++waiting;
    auto ids = co_await lib::run_blocking([&] { return store.queued_meetings(MEETINGS_PER_ROUND + waiting); });
    if (!ids) co_return ids;
    std::vector<std::string> out;
    for (auto& id : *ids) {
        auto t = loop.stumbles.find(id);
        if (t != loop.stumbles.end() && t->second.wait_until > loop.rounds) continue;
        // Fewer waiting meetings than counted may come back, so the surplus is cut here to keep
        // the round at its limit.
        if (static_cast<std::int64_t>(out.size()) == MEETINGS_PER_ROUND) break;
        out.push_back(std::move(id));
    }
    co_return out;
}

// A failed upload: whether the round goes on (the meeting has failed too often and steps aside).
bool stumbled(Loop& loop, const std::string& id, const std::string& text) {
    // The first failure creates the entry with zero failures. Failures 1 and 2 return false and
    // end the round; the third sets the wait and returns true.
    auto& t = loop.stumbles[id];
    if (++t.failures < FAILURES_IN_A_ROW) return false;
    // A third failure in round 12 gives wait_until 22: the meeting is passed over in rounds 13 to
    // 21 and offered again in round 22.
    t.wait_until = loop.rounds + WAIT_ROUNDS;
    t.failures = FAILURES_IN_A_ROW - 1; // once back, one more failure sends it aside again
    log::warn("sync", "reunião falhou rodadas seguidas; ela espera e deixa as outras subirem",
              {{"reuniao", id}, {"error", text}, {"rodadas", WAIT_ROUNDS}});
    return true;
}

} // namespace

awaitable<TextResult<void>> one_round(lib::AppHandle app, Loop& loop) {
    auto& store = app.state<storage::Store>();
    auto live = app.states().emplace<LastLive>();
    // 1-2.
    auto ids = co_await candidates(store, loop);
    // By hand: sync's failures are log texts (std::string), which nothing converts into.
    if (!ids) co_return std::string(storage::text(ids.error()));
    if (ids->empty()) co_return TextResult<void>();
    // 3.
    const auto recording = recording_now(app);
    // 4.
    for (const auto& id : *ids) {
        // With no recording the optional is empty and no meeting counts as live.
        const bool live_here = recording && *recording == id;
        // The skipped meeting keeps its queue row and is looked at again next round.
        if (live_here && !live->passed(id, app.clock().steady_now())) continue;
        // The queue's mark before the upload reads the meeting: a change made meanwhile
        // keeps it queued.
        auto mark = co_await lib::run_blocking([&] { return store.queue_mark(id); });
        // The meeting is sent even if reading the mark failed; that error surfaces only at the
        // dequeue below.
        auto sent = co_await send(app, id);
        if (sent) {
            loop.stumbles.erase(id);
            // An error in mark is passed on through ZEL_TRY, so without a known mark the row is
            // left alone and the meeting is uploaded again later.
            auto out = co_await lib::run_blocking([&]() -> storage::Result<bool> {
                ZEL_TRY(auto marked, mark);
                return store.dequeue_if_unchanged(id, marked);
            });
            if (!out) {
                log::warn("sync", "reunião enviada continuou na fila", {{"error", storage::text(out.error())}});
            } else if (!*out) {
                log::debug("sync", "a reunião mudou durante o envio; ela fica na fila", {{"reuniao", id}});
            }
            // Depends on the upload alone, not on the dequeue. The clock is read again here, so
            // the interval runs from the end of the upload.
            if (live_here) live->register_state(id, app.clock().steady_now());
            continue;
        }
        const auto& failure = sent.error();
        switch (failure.kind) {
        case UploadFailure::Kind::Failed:
            log::debug("sync", "reunião não subiu", {{"error", failure.detail}, {"reuniao", id}});
            // Until a meeting reaches the failure limit, its failure ends the round, and the
            // remaining candidates wait for the next one instead of probably meeting the same
            // trouble.
            if (stumbled(loop, id, failure.detail)) continue;
            // Ending early still counts as success: the caller has nothing more to log, since an
            // error from this function means the queue could not be read.
            co_return TextResult<void>();
        case UploadFailure::Kind::Refused: {
            // Refusals are counted by the store, so the count of failed rounds starts afresh.
            loop.stumbles.erase(id);
            auto times = co_await lib::run_blocking([&] { return store.refuse_meeting(id); });
            log::warn("sync", "o servidor recusou esta reunião; ela sai da frente da fila",
                      {{"reuniao", id}, {"motivo", failure.detail}, {"vezes", times ? *times : 0}});
            continue;
        }
        case UploadFailure::Kind::Deleted:
            loop.stumbles.erase(id);
            // Blocking work, hence off the async workers. The result can be dropped because
            // remove_local logs its own failure.
            co_await lib::run_blocking([&] { (void)delete_local(app, id); });
            continue;
        case UploadFailure::Kind::AlreadyExists:
            loop.stumbles.erase(id);
            co_await lib::run_blocking([&] { adopt_copy(app, id, failure.detail); });
            continue;
        }
    }
    // 5.
    co_return TextResult<void>();
}

awaitable<void> round_loop(lib::AppHandle app, std::stop_token stop) {
    auto& store = app.state<storage::Store>();
    // 1.
    auto refused = co_await lib::run_blocking([&] { return store.refused_count(); });
    if (!refused) {
        log::debug("sync", "não deu para contar as recusadas", {{"error", storage::text(refused.error())}});
    } else if (*refused > 0) {
        log::warn("sync", "reuniões que o servidor recusou; elas tentam de novo a cada seis horas",
                  {{"quantas", *refused}});
    }
    // 2.
    Loop loop;
    // 3.
    for (;;) {
        // Sleeping first puts the first round one PERIOD after the start. A stop request is
        // checked here, between rounds, and not between the meetings of a round.
        co_await lib::sleep_for(PERIOD);
        if (stop.stop_requested() || app.stopping()) co_return;
        // 4.
        if (loop.rounds % SWEEP_EVERY == 0) {
            // Tested before the increment, so the sweep runs ahead of rounds 1, 11, 21 and so on.
            // If it fails, the round still follows.
            auto swept = co_await sweep_deleted(app);
            if (!swept)
                log::debug("sync", "a varredura das reuniões apagadas não completou", {{"error", swept.error()}});
        }
        // Rounds count from 1 by the time one_round sees them, and a wait_until of 0 therefore
        // never holds a meeting back.
        ++loop.rounds;
        // 5.
        auto done = co_await one_round(app, loop);
        if (!done) log::debug("sync", "rodada de sincronização não completou", {{"error", done.error()}});
    }
}

void start(const lib::AppHandle& app) { app.spawn(round_loop(app, app.runtime().root_stop())); }

awaitable<TextResult<lib::Json>> request(lib::AppHandle app, std::string path, std::chrono::milliseconds total) {
    using R = TextResult<lib::Json>; // (spelt out: a JSON value converts from a text too)
    auto body = co_await read_route(std::move(app), std::move(path), {}, total);
    // By hand: the value type converts from a text too, so the error is placed explicitly.
    if (!body) co_return R(boost::system::in_place_error, body.error());
    auto value = json::parse(*body);
    // By hand: sync's failures are log texts (std::string), which nothing converts into.
    if (!value) co_return R(boost::system::in_place_error, value.error().message);
    co_return R(boost::system::in_place_value, std::move(*value));
}

awaitable<TextResult<double>> projects_cost(lib::AppHandle app, std::vector<std::string> project_ids,
                                            std::chrono::milliseconds total) {
    // The ids a and b become "a,b" in a single query value; an empty list sends the value empty.
    std::string ids;
    for (const auto& id : project_ids) {
        if (!ids.empty()) ids += ',';
        ids += id;
    }
    backend::FormPairs query{{"ids", std::move(ids)}};
    ZEL_CO_TRY(auto body, co_await read_route(std::move(app), "/projects/cost", std::move(query), total));
    auto cost = json::from_text<Cost>(body);
    // By hand: sync's failures are log texts (std::string), which nothing converts into.
    if (!cost) co_return cost.error().message;
    co_return cost->usd;
}

awaitable<TextResult<std::vector<RoomAttendee>>> present_in_room(lib::AppHandle app, std::string room,
                                                                 std::chrono::milliseconds total) {
    // A room that cannot be a path segment fails here, before any request is made.
    ZEL_CO_TRY(auto path, route_path({"live", "meetings", room}));
    ZEL_CO_TRY(auto body, co_await read_route(std::move(app), std::move(path), {}, total));
    auto read = json::from_text<Participants>(body);
    // By hand: sync's failures are log texts (std::string), which nothing converts into.
    if (!read) co_return read.error().message;
    keep_present(read->participants);
    // The list is a member of the parsed result, not a local variable, so without the explicit
    // move it would be copied.
    co_return std::move(read->participants);
}

void keep_present(std::vector<RoomAttendee>& participants) {
    std::erase_if(participants, [](const RoomAttendee& p) { return !p.present; });
}

} // namespace zel::sync
