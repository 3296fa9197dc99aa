/*
 * Brings one meeting in line with its live room and then with the server. sync_with_room runs two
 * phases in order: with_room applies the room's state and hands its segments to
 * complete_transcript, then upload_and_tips sends a queued meeting and runs sync_tips. Segments
 * are matched by normalized text and by how often it occurs, so the two sides need no shared ids.
 * Store calls block, so the coroutines wrap them in run_blocking, and complete_transcript, which
 * blocks throughout, is called inside one.
 */
#include "sync/room_transcript.hpp"

#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"
#include "sync/events.hpp"
#include "sync/hooks.hpp"
#include "sync/room.hpp"
#include "sync/upload.hpp"

#include <algorithm>
#include <unordered_map>

namespace zel::sync {

using boost::asio::awaitable;

// Gives the key by which missing compares texts. White space only sets gap, and the single space
// is written when the next character arrives, so leading and trailing space vanish: "  OK   then "
// becomes "ok then".
std::string normalized_text(std::string_view text) {
    std::string words;
    std::size_t i = 0;
    bool gap = false;
    while (i < text.size()) {
        std::size_t start = i;
        // next_char moves i past the character, so start to i spans its bytes and a multi-byte
        // character is copied whole.
        char32_t c = lib::utf8::next_char(text, i);
        if (lib::utf8::is_space(c)) {
            gap = !words.empty();
            continue;
        }
        if (gap) {
            words += ' ';
            gap = false;
        }
        words.append(text.substr(start, i - start));
    }
    return lib::lower(words);
}

// Compares counts, not mere presence, so a phrase said twice in the room and once here is still
// added once. With local {"ok"} and arriving {"OK", "ok ", "yes"}, the first is covered (1 < 1
// fails), the second is not (1 < 2), and "yes" has a local count of 0, which gives {1, 2}.
std::vector<std::size_t> missing(const std::vector<std::string>& local, const std::vector<std::string>& arriving) {
    // 1. How often each text is here.
    std::unordered_map<std::string, std::size_t> here;
    for (const auto& t : local) ++here[normalized_text(t)];
    // 2-4. An incoming text is kept once its running count passes the local count.
    std::unordered_map<std::string, std::size_t> seen_counts;
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < arriving.size(); ++k) {
        auto n = normalized_text(arriving[k]);
        // Text made only of white space also normalizes to empty and is dropped here.
        if (n.empty()) continue;
        auto seen = ++seen_counts[n];
        auto it = here.find(n);
        if ((it == here.end() ? 0 : it->second) < seen) out.push_back(k);
    }
    return out;
}

std::vector<RoomSegment> missing_segments(const std::vector<std::string>& local,
                                             const std::vector<RoomSegment>& arriving) {
    std::vector<std::string> texts;
    texts.reserve(arriving.size());
    for (const auto& t : arriving) texts.push_back(t.text);
    std::vector<RoomSegment> out;
    // The positions index arriving too, because texts was filled from it one for one.
    for (auto k : missing(local, texts)) out.push_back(arriving[k]);
    return out;
}

namespace {

// GET of a route whose 2xx body reads as T; failures as text.
template <class T>
awaitable<TextResult<T>> fetch(lib::AppHandle app, TextResult<std::string> path) {
    ZEL_CO_TRY(auto route, std::move(path));
    ZEL_CO_TRY(auto body, co_await read_route(app, std::move(route)));
    auto read = json::from_text<T>(body);
    // By hand: sync's failures are log texts (std::string), which nothing converts into.
    if (!read) co_return read.error().message;
    co_return std::move(*read);
}

bool is_recording(const lib::AppHandle& app, const std::string& meeting_id) {
    auto now = recording_now(app);
    return now && *now == meeting_id;
}

} // namespace

awaitable<TextResult<std::vector<RoomSegment>>> room_transcript(lib::AppHandle app, std::string room) {
    auto path = route_path({"live", "meetings", room, "transcript"});
    ZEL_CO_TRY(auto reply, co_await fetch<RoomTranscript>(app, std::move(path)));
    co_return std::move(reply.segments);
}

std::int64_t complete_transcript(const lib::AppHandle& app, const std::string& meeting_id,
                                   const std::vector<RoomSegment>& segments) {
    // 1. The machine that records the meeting makes its transcript itself.
    if (is_recording(app, meeting_id)) return 0;
    auto& store = app.state<storage::Store>();
    // 2.
    auto meeting = store.get_meeting(meeting_id);
    if (!meeting || !*meeting) return 0;
    const auto start = (*meeting)->started_at_ms;
    // 3.
    std::vector<std::string> local;
    if (auto here = store.list_segments(meeting_id))
        for (const auto& s : *here) local.push_back(s.text);
    // 4.
    auto missing = missing_segments(local, segments);
    // With nothing to add, the store is not written and no event goes out.
    if (missing.empty()) return 0;
    // 5. Room times are absolute; local ones count from the meeting's start.
    std::vector<storage::NewSegment> fresh;
    fresh.reserve(missing.size());
    // A segment from before the local start is clamped to 0: with a start of 10,000 ms, one at
    // 9,400 becomes 0 and one at 12,500 becomes 2,500. Any source other than "me" is stored as
    // Them.
    for (auto& t : missing) {
        fresh.push_back(storage::NewSegment{std::move(t.text), std::move(t.speaker), std::move(t.speaker_label),
                                            std::max<std::int64_t>(0, t.abs_ms - start),
                                            t.source == "me" ? domain::SpeakerSource::Me : domain::SpeakerSource::Them});
    }
    auto stored = store.append_segments(meeting_id, fresh);
    // 7.
    if (!stored) {
        // A failed write is logged and reported as 0, so no event announces segments that were not
        // stored.
        log::warn("sync", "não deu para completar a transcrição",
                  {{"error", storage::text(stored.error())}, {"reuniao", meeting_id}});
        return 0;
    }
    // 6.
    auto n = static_cast<std::int64_t>(*stored);
    log::info("sync", "a transcrição foi completada com a da sala", {{"reuniao", meeting_id}, {"trechos", n}});
    lib::emit(app, transcript_synced, TranscriptCompleted{meeting_id, n});
    return n;
}

// Compares position by position, so both lists must come in the same order. Giving equal both end
// iterators makes lists of different length unequal.
bool same_tips(const std::vector<domain::Tip>& a, const std::vector<domain::Tip>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const domain::Tip& x, const domain::Tip& y) {
        return x.kind == y.kind && x.severity == y.severity && x.text == y.text && x.moment == y.moment &&
               x.at_ms == y.at_ms && x.answer == y.answer;
    });
}

awaitable<TextResult<bool>> sync_tips(lib::AppHandle app, std::string meeting_id) {
    // 1.
    auto path = route_path({"meetings", meeting_id, "tips"});
    ZEL_CO_TRY(auto reply, co_await fetch<ServerTips>(app, std::move(path)));
    // 2.
    auto server = std::move(reply.tips);
    // Puts the server's tips in id order, since same_tips depends on position and could take a
    // mere reordering for a change. replace_tips receives them in this order as well.
    std::stable_sort(server.begin(), server.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
    auto& store = app.state<storage::Store>();
    // 3.
    auto local = co_await lib::run_blocking([&] { return store.list_tips(meeting_id); });
    // By hand: sync's failures are log texts (std::string), which nothing converts into.
    if (!local) co_return std::string(storage::text(local.error()));
    // 4.
    if (same_tips(*local, server)) co_return false;
    // 5.
    auto replaced = co_await lib::run_blocking([&] { return store.replace_tips(meeting_id, server); });
    // By hand: sync's failures are log texts (std::string), which nothing converts into.
    if (!replaced) co_return std::string(storage::text(replaced.error()));
    log::info("sync", "dicas acertadas com o servidor",
              {{"reuniao", meeting_id}, {"antes", local->size()}, {"depois", server.size()}});
    co_return true;
}

namespace {

// Phase 1: the room's state and transcript.
awaitable<TextResult<void>> with_room(lib::AppHandle app, const std::string& meeting_id) {
    auto& store = app.state<storage::Store>();
    // 1.
    auto room = co_await lib::run_blocking([&] { return store.live_room(meeting_id); });
    // A meeting without a room, or whose room lookup fails, ends this phase as a success, so
    // sync_with_room reports no error for it.
    if (!room || !*room || (*room)->empty()) co_return TextResult<void>();
    // 2.
    ZEL_CO_TRY(auto state, co_await room_state(app, **room));
    // 3.
    co_await lib::run_blocking([&] {
        // Applied before the transcript is requested, so a failure there leaves these changes in
        // place.
        apply_state(app, meeting_id, state);
        (void)apply_enhanced(app, meeting_id, state);
    });
    // 4.
    ZEL_CO_TRY(auto segments, co_await room_transcript(app, **room));
    // 5.
    co_await lib::run_blocking([&] { (void)complete_transcript(app, meeting_id, segments); });
    co_return TextResult<void>();
}

// Phase 2: the upload when the meeting still waits, then the tips.
awaitable<void> upload_and_tips(lib::AppHandle app, const std::string& meeting_id) {
    // 1.
    if (is_recording(app, meeting_id)) co_return;
    auto& store = app.state<storage::Store>();
    // 2.
    auto mark = co_await lib::run_blocking([&] { return store.queue_mark(meeting_id); });
    // The mark is read before this check and before the upload, so dequeue_if_unchanged can tell
    // whether the meeting changed in between.
    auto queued = co_await lib::run_blocking([&] { return store.is_queued(meeting_id); });
    if (!queued || !mark) {
        auto e = !queued ? queued.error() : mark.error();
        log::debug("sync", "não deu para acertar as dicas", {{"error", storage::text(e)}, {"reuniao", meeting_id}});
        co_return;
    }
    // 3. A change made while the upload ran keeps the meeting queued.
    if (*queued) {
        auto sent = co_await send(app, meeting_id);
        // Stopping here skips both the dequeue and sync_tips, which would replace the local tips
        // with the server's list although the upload had failed.
        if (!sent) co_return;
        auto out = co_await lib::run_blocking([&] { return store.dequeue_if_unchanged(meeting_id, *mark); });
        // A failed dequeue is only logged; the upload went through, so the tips are still synced.
        if (!out) log::warn("sync", "reunião enviada continuou na fila", {{"error", storage::text(out.error())}});
    }
    // 4-6.
    auto tips = co_await sync_tips(app, meeting_id);
    if (!tips) {
        log::debug("sync", "não deu para acertar as dicas", {{"error", tips.error()}, {"reuniao", meeting_id}});
    } else if (*tips) {
        lib::emit(app, tips_synced, meeting_id);
    }
}

} // namespace

// Both phases take meeting_id by reference; it lives in this coroutine's frame, and each phase is
// awaited before the frame ends. room_id holds the outcome of the first phase, not an id, and is
// examined only after the second, so an unreachable room does not hold back the upload or the
// tips.
awaitable<zel::Result<void, std::string>> sync_with_room(lib::AppHandle app, std::string meeting_id) {
    auto room_id = co_await with_room(app, meeting_id);
    co_await upload_and_tips(app, meeting_id);
    if (!room_id) {
        log::debug("sync", "não deu para acertar com a sala", {{"error", room_id.error()}, {"reuniao", meeting_id}});
        co_return std::string("sync_offline");
    }
    co_return zel::Result<void, std::string>();
}

} // namespace zel::sync
