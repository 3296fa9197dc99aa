// The join of a meeting's live room.
#include "attendance/attendance.hpp"
#include "audio/capture.hpp"
#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "live/live.hpp"
#include "storage/store.hpp"
#include "sync/upload.hpp"

#include <unordered_set>

namespace zel::live {

namespace api = zel::backend::api;
namespace asio = boost::asio;

std::chrono::milliseconds beat_interval_of(std::optional<std::uint64_t> heartbeat_ms) {
    if (!heartbeat_ms) return std::chrono::seconds(5);
    return std::chrono::milliseconds(std::max<std::uint64_t>(*heartbeat_ms, 1000));
}

void AudioRooms::put(const std::string& meeting_id, const std::string& room_id) {
    std::lock_guard lock(mutex_);
    rooms_[meeting_id] = room_id;
}

void AudioRooms::remove(const std::string& meeting_id) {
    std::lock_guard lock(mutex_);
    rooms_.erase(meeting_id);
}

std::optional<std::string> AudioRooms::room_of(const std::string& meeting_id) const {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(meeting_id);
    if (it == rooms_.end()) return std::nullopt;
    return it->second;
}

void audio_left(const lib::AppHandle& app, const std::string& meeting_id) {
    app.states().ensure<AudioRooms>()->remove(meeting_id);
}

std::optional<std::string> audio_room_of(const lib::AppHandle& app, const std::string& meeting_id) {
    return app.states().ensure<AudioRooms>()->room_of(meeting_id);
}

namespace {

std::string_view mode_name(JoinMode mode) { return mode == JoinMode::Recording ? "gravando" : "só a nota"; }

// The people expected in the room: the invitation's, then those marked present, each e-mail
// once (trimmed, lower-cased), the first occurrence naming it.
std::vector<LivePerson> expected_people(const domain::Meeting& meeting,
                                        const std::optional<std::vector<attendance::Presence>>& attendance) {
    std::vector<LivePerson> out;
    std::unordered_set<std::string> taken;
    auto add = [&](const std::optional<std::string>& email, const std::string& name) {
        if (!email) return;
        auto clean = attendance::comparable_email(*email);
        if (clean.empty() || !taken.insert(clean).second) return;
        out.push_back(LivePerson{std::move(clean), name});
    };
    for (const auto& a : meeting.attendees) add(a.email, a.name);
    if (attendance)
        for (const auto& p : *attendance)
            if (p.present) add(p.person.email, p.person.name);
    return out;
}

std::optional<std::string> non_empty(storage::Result<std::optional<std::string>> value) {
    if (!value || !*value || (*value)->empty()) return std::nullopt;
    return std::move(**value);
}

} // namespace

asio::awaitable<std::optional<JoinedRoom>> join_room(lib::AppHandle app, std::string meeting_id, JoinMode mode) {
    // 1. One join at a time in the process; the permit goes back on every way out.
    auto& gate = *app.states().ensure<JoinGate>();
    auto permit = co_await gate.permit().acquire();

    // 2-3. The meeting and its current room.
    auto store = app.try_state<storage::Store>();
    if (!store) co_return std::nullopt;
    struct Local {
        storage::Result<std::optional<domain::Meeting>> meeting = storage::StorageError::Query;
        std::optional<std::string> room;
        std::optional<std::vector<attendance::Presence>> attendance;
        std::optional<std::string> key;
        bool can_capture = false;
    };
    auto local = co_await lib::run_blocking([&] {
        Local l;
        l.meeting = store->get_meeting(meeting_id);
        if (!l.meeting || !*l.meeting) return l;
        l.room = non_empty(store->live_room(meeting_id));
        // 7.2 A failed attendance only leaves its people out.
        if (auto people = attendance::of(*store, meeting_id)) l.attendance = std::move(*people);
        // 8.
        l.key = non_empty(store->meeting_key(meeting_id));
        // 9. Asks the sound server: off the asynchronous workers, with the store reads.
        l.can_capture = mode == JoinMode::Recording && audio::system_audio_supported(app);
        return l;
    });
    if (!local.meeting || !*local.meeting) co_return std::nullopt;
    const auto& meeting = **local.meeting;

    // 6-9. The body.
    JoinBody body;
    body.live_meeting_id = local.room;
    body.calendar_event_id = meeting.calendar_event_id;
    body.meeting_key = local.key;
    body.title = meeting.title;
    body.project_id = meeting.project_id;
    body.meeting_type_id = meeting.meeting_type_id;
    body.group_id = meeting.group_id;
    body.attendees = expected_people(meeting, local.attendance);
    body.can_capture_system = local.can_capture;
    body.sends_audio = mode == JoinMode::Recording;

    // 4-5, 10. The request (the identity token first: without one nothing is sent).
    api::Route route;
    route.method = "POST";
    route.path = "/live/meetings";
    route.json_body = json::to_text(body);
    route.total_timeout = gate.request_limit();
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) {
        // 11-12. Only a refusal by the backend is told.
        const auto& e = reply.error();
        if (e.status != 0) {
            std::string message = std::string("sala indisponível — ") +
                                  (mode == JoinMode::Recording ? "gravando sozinho" : "a nota fica só nesta máquina");
            log::info("live", message, {{"status", e.status}});
        }
        co_return std::nullopt;
    }
    // 13-14.
    auto read = json::from_text<JoinReply>(reply->body);
    if (!read || !read->audio) co_return std::nullopt;
    const auto& room_id = read->live_meeting_id;

    // 15. The room on the meeting (a failure does not stop the join).
    co_await lib::run_blocking([&] { (void)store->set_live_room(meeting_id, room_id); });

    // 16. The upload that links the server's copy to the room, in a task of its own.
    app.spawn([app, meeting_id]() -> asio::awaitable<void> {
        auto sent = co_await sync::send(app, meeting_id);
        if (!sent) log::debug("live", "o elo com a sala sobe na próxima rodada", {{"error", sent.error().text()}});
    });

    // 17. The audio of this meeting now goes to this room.
    if (mode == JoinMode::Recording) {
        app.states().ensure<AudioRooms>()->put(meeting_id, room_id);
    }

    // 18-20.
    log::info("live", "entrou na reunião compartilhada", {{"sala", room_id}, {"modo", mode_name(mode)}});
    co_return JoinedRoom{room_id, read->audio->url, read->audio->token, beat_interval_of(read->heartbeat_ms)};
}

} // namespace zel::live
