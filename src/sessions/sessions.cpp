#include "sessions/sessions.hpp"

#include "auth/login.hpp"
#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "storage/store.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace zel::sessions {

namespace api = zel::backend::api;

namespace {

std::int64_t now_ms(const lib::AppHandle& app) { return std::max<std::int64_t>(0, app.clock().now_ms()); }

std::optional<std::string> not_blank(std::optional<std::string> text) {
    if (!text || lib::blank(*text)) return std::nullopt;
    return text;
}

constexpr std::size_t max_pending = 200;

// The kept final points are read, changed and written under this lock.
struct PendingPoints {
    std::mutex mutex;
    bool after_sign_in = false; // the resend after each sign-in is registered
};

std::vector<SessionPoint> read_pending(storage::Store& store) {
    auto text = store.get_setting(pending_key);
    if (!text || !*text) return {};
    auto list = json::from_text<std::vector<SessionPoint>>(**text);
    return list ? std::move(*list) : std::vector<SessionPoint>{};
}

void keep_pending(const lib::AppHandle& app, const SessionPoint& point) {
    auto store = app.try_state<storage::Store>();
    if (!store) return;
    auto pending = app.states().emplace<PendingPoints>();
    std::lock_guard lock(pending->mutex);
    auto list = read_pending(*store);
    if (std::find_if(list.begin(), list.end(), [&](const SessionPoint& p) { return p.id == point.id; }) != list.end()) return;
    list.push_back(point);
    if (list.size() > max_pending) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(max_pending));
    auto saved = store->set_setting(pending_key, json::to_text(list));
    if (!saved) log::warn("sessions", "ponto final não ficou guardado", {{"error", storage::text(saved.error())}});
}

// The server took the point: it is kept no longer.
void drop_pending(const lib::AppHandle& app, const std::string& id) {
    auto store = app.try_state<storage::Store>();
    if (!store) return;
    auto pending = app.states().emplace<PendingPoints>();
    std::lock_guard lock(pending->mutex);
    auto list = read_pending(*store);
    auto kept = std::erase_if(list, [&](const SessionPoint& p) { return p.id == id; });
    if (kept == 0) return;
    auto saved = store->set_setting(pending_key, json::to_text(list));
    if (!saved) log::warn("sessions", "ponto entregue ficou guardado", {{"error", storage::text(saved.error())}});
}

std::vector<SessionPoint> kept_points(const lib::AppHandle& app) {
    auto store = app.try_state<storage::Store>();
    if (!store) return {};
    auto pending = app.states().emplace<PendingPoints>();
    std::lock_guard lock(pending->mutex);
    return read_pending(*store);
}

void send_in_background(const lib::AppHandle& app, SessionPoint point) {
    app.spawn([app, point = std::move(point)]() mutable { return send_point(app, std::move(point)); });
}

} // namespace

std::optional<std::string> machine_name() {
    // 1-2. COMPUTERNAME, else HOSTNAME; a set but blank COMPUTERNAME ends the search.
    if (const char* v = std::getenv("COMPUTERNAME")) return not_blank(std::string(v));
    if (const char* v = std::getenv("HOSTNAME")) return not_blank(std::string(v));
    // HOSTNAME is a shell variable, rarely exported here: the host's own name.
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0) return std::nullopt;
    return not_blank(std::string(buffer));
}

SessionPoint make_point(const lib::AppHandle& app, const std::string& session_id, const std::string& meeting_id, bool ended) {
    SessionPoint p;
    p.id = session_id;
    p.meeting_id = meeting_id;
    // 1. The title, untrimmed, unless blank; a store failure counts as a missing meeting.
    if (auto store = app.try_state<storage::Store>()) {
        auto meeting = store->get_meeting(meeting_id);
        if (meeting && *meeting) p.meeting_title = not_blank((*meeting)->title);
    }
    // 2-3.
    p.machine = machine_name();
    p.ended = ended;
    return p;
}

void report(const lib::AppHandle& app, const std::string& session_id, const std::string& meeting_id, bool ended) {
    SessionPoint point = make_point(app, session_id, meeting_id, ended);
    // The last point of a session has no successor: kept until the server takes it.
    if (ended) keep_pending(app, point);
    // 4. A detached task owns the point.
    send_in_background(app, std::move(point));
}

boost::asio::awaitable<void> send_point(lib::AppHandle app, SessionPoint point) {
    api::Route route;
    route.method = "POST";
    route.path = "/sessions";
    route.json_body = json::to_text(point);
    auto reply = co_await api::request(app, std::move(route));
    if (reply) {
        if (point.ended) co_await lib::run_blocking([&] { drop_pending(app, point.id); });
        co_return;
    }
    const auto p = api::classify(reply.error());
    const bool unsent = p.no_token || p.kind == api::Problem::Kind::Unreachable;
    std::string problem = unsent ? p.detail : "o servidor respondeu " + api::status_text(p.status);
    // A final point stays kept (it was before it left) for the next start-up or sign-in.
    log::debug("sessions", "ponto não chegou ao servidor", {{"error", problem}, {"ended", point.ended}});
}

void close_row(const lib::AppHandle& app, const std::string& session_id) {
    auto& store = app.state<storage::Store>();
    auto closed = store.close_stt_session(session_id, now_ms(app));
    if (!closed) {
        log::warn("sessions", "sessão de transcrição não foi fechada no registro",
                  {{"error", storage::text(closed.error())}});
    }
}

void end_session(const lib::AppHandle& app, const std::string& session_id, const std::string& meeting_id) {
    SessionPoint point = make_point(app, session_id, meeting_id, true);
    keep_pending(app, point);
    close_row(app, session_id);
    send_in_background(app, std::move(point));
}

void resend_pending(const lib::AppHandle& app) {
    for (auto& point : kept_points(app)) send_in_background(app, std::move(point));
}

namespace {

// After a sign-in: the store is read on the blocking pool, away from the sign-in's task.
boost::asio::awaitable<void> resend_after_sign_in(lib::AppHandle app) {
    co_await lib::run_blocking([&] { resend_pending(app); });
}

} // namespace

void close_orphans(const lib::AppHandle& app) {
    auto& store = app.state<storage::Store>();
    // Final points an earlier run could not deliver go out again, now and after each sign-in
    // (signed out, they cannot).
    resend_pending(app);
    {
        auto pending = app.states().emplace<PendingPoints>();
        std::lock_guard lock(pending->mutex);
        if (!std::exchange(pending->after_sign_in, true))
            auth::after_sign_in(app, [](const lib::AppHandle& signed_in) {
                signed_in.spawn([signed_in] { return resend_after_sign_in(signed_in); });
            });
    }
    // 1-2.
    auto open = store.orphan_stt_sessions();
    if (!open) {
        log::warn("sessions", "não deu para varrer as sessões abertas", {{"error", storage::text(open.error())}});
        return;
    }
    if (open->empty()) return;
    // 3. One closing time for the whole sweep.
    const std::int64_t now = now_ms(app);
    // 4.
    for (const auto& row : *open) {
        double hours = static_cast<double>(std::max<std::int64_t>(0, now - row.opened_at_ms)) / 3'600'000.0;
        char text[32];
        std::snprintf(text, sizeof(text), "%.2f", hours);
        log::warn("sessions", "sessão de transcrição ficou aberta no fechamento anterior",
                  {{"sessao", row.id}, {"reuniao", row.meeting_id}, {"horas", std::string(text)}});
        // Its final point is kept before the row closes: a kill in between loses neither.
        SessionPoint point = make_point(app, row.id, row.meeting_id, true);
        keep_pending(app, point);
        auto closed = store.close_stt_session(row.id, now);
        if (!closed) log::warn("sessions", "sessão órfã não foi fechada", {{"error", storage::text(closed.error())}});
        send_in_background(app, std::move(point));
    }
    // 5.
    log::warn("sessions", "sessões órfãs fechadas na abertura", {{"quantas", open->size()}});
}

} // namespace zel::sessions
