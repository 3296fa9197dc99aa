#include "sync/room.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"

#include <stdexcept>

namespace zel::sync {

using boost::asio::awaitable;

void throw_exception_from_error(const RoomError& e, const boost::source_location&) {
    throw std::runtime_error(e.text);
}

void throw_exception_from_error(const EnhancedFailure& e, const boost::source_location&) {
    throw std::runtime_error(e.text);
}

namespace {

TextResult<std::string> room_id(std::string_view room, std::string_view tail = {}) {
    if (tail.empty()) return route_path({"live", "meetings", room});
    return route_path({"live", "meetings", room, tail});
}

} // namespace

awaitable<TextResult<RoomState>> room_state(lib::AppHandle app, std::string room) {
    using R = TextResult<RoomState>; // (spelt out: the state's first key reads from a text too)
    auto path = room_id(room);
    // By hand: the value type converts from a text too, so the error is placed explicitly.
    if (!path) co_return R(boost::system::in_place_error, path.error());
    // 1-3.
    auto body = co_await read_route(app, std::move(*path));
    // By hand: the value type converts from a text too, so the error is placed explicitly.
    if (!body) co_return R(boost::system::in_place_error, body.error());
    // 4.
    auto state = json::from_text<RoomState>(*body);
    // By hand: sync's failures are log texts (std::string), which nothing converts into.
    if (!state) co_return R(boost::system::in_place_error, state.error().message);
    co_return R(boost::system::in_place_value, std::move(*state));
}

awaitable<zel::Result<RoomState, RoomError>> change_room(lib::AppHandle app, std::string room, lib::Json change) {
    auto path = room_id(room);
    // By hand: this failure is a record that carries more than the error (the step, the state).
    if (!path) co_return RoomError{RoomError::Kind::Failure, path.error()};
    // 1.
    auto reply = co_await backend_request(app, "PATCH", *path, json::write(change));
    // By hand: this failure is a record that carries more than the error (the step, the state).
    if (!reply) co_return RoomError{RoomError::Kind::Failure, reply.error()};
    // 2.
    if (reply->ok()) {
        auto state = json::from_text<RoomState>(reply->body);
        // By hand: this failure is a record that carries more than the error (the step, the state).
        if (!state) co_return RoomError{RoomError::Kind::Failure, state.error().message};
        co_return std::move(*state);
    }
    // 3.
    if (is_refusal(reply->status)) {
        auto error = json::from_text<Error>(reply->body);
        co_return RoomError{RoomError::Kind::Refusal, error ? error->error : std::string("recusado")};
    }
    // 4.
    co_return RoomError{RoomError::Kind::Failure, answered(reply->status)};
}

namespace {

// `base`: none for a text sent alone, else the `baseAtMs` to send (a number or null).
awaitable<zel::Result<std::int64_t, EnhancedFailure>> put_enhanced(lib::AppHandle app, std::string room,
                                                                    std::string text,
                                                                    std::optional<lib::Json> base) {
    using T = EnhancedFailure::Kind;
    auto path = room_id(room, "enhanced");
    // By hand: this failure is a record that carries more than the error (the step, the state).
    if (!path) co_return EnhancedFailure{T::NoNetwork, path.error(), 0};
    // 1.
    lib::Json body = lib::Json::object();
    body["text"] = std::move(text);
    if (base) body["baseAtMs"] = std::move(*base);
    // 2.
    auto reply = co_await backend_request(app, "PUT", *path, json::write(body));
    // By hand: this failure is a record that carries more than the error (the step, the state).
    if (!reply) co_return EnhancedFailure{T::NoNetwork, reply.error(), 0};
    // 3.
    if (reply->ok()) {
        auto answer = json::from_text<EnhancedReply>(reply->body);
        // By hand: this failure is a record that carries more than the error (the step, the state).
        if (!answer) co_return EnhancedFailure{T::NoNetwork, answer.error().message, 0};
        if (!answer->enhanced_at_ms) co_return EnhancedFailure{T::NoNetwork, "resposta sem a versão", 0};
        co_return *answer->enhanced_at_ms;
    }
    // The one classification: on this route a 404 means the room keeps no copy.
    const auto problem = backend::api::classify(*reply, backend::api::RouteKind::Item);
    // 4.
    if (problem.kind == backend::api::Problem::Kind::Refused && problem.status == 404)
        co_return EnhancedFailure{T::NoCopy, {}, 0};
    // 5.
    if (problem.refused_by_server()) {
        auto answer = json::from_text<EnhancedReply>(reply->body);
        if (!answer || !answer->error) co_return EnhancedFailure{T::Refused, "recusado", 0};
        if (*answer->error == "sem_copia") co_return EnhancedFailure{T::NoCopy, {}, 0};
        if (*answer->error == "melhorada_mudou") {
            if (answer->enhanced_notes && answer->enhanced_at_ms)
                co_return EnhancedFailure{T::Changed, *answer->enhanced_notes, *answer->enhanced_at_ms};
            co_return EnhancedFailure{T::Refused, "melhorada_mudou", 0};
        }
        co_return EnhancedFailure{T::Refused, *answer->error, 0};
    }
    // 6.
    co_return EnhancedFailure{T::NoNetwork, answered(reply->status), 0};
}

} // namespace

awaitable<zel::Result<std::int64_t, EnhancedFailure>> write_enhanced(lib::AppHandle app, std::string room,
                                                                         std::string text,
                                                                         std::optional<std::int64_t> base_at_ms) {
    std::optional<lib::Json> base(base_at_ms ? lib::Json(*base_at_ms) : lib::Json(nullptr));
    co_return co_await put_enhanced(std::move(app), std::move(room), std::move(text), std::move(base));
}

awaitable<zel::Result<std::int64_t, EnhancedFailure>> write_enhanced(lib::AppHandle app, std::string room,
                                                                         std::string text) {
    co_return co_await put_enhanced(std::move(app), std::move(room), std::move(text), std::nullopt);
}

namespace {

// The room's id against the local one: set when it differs; cleared only when the room
// speaks for the whole classification.
Pending compare(const std::optional<std::string>& room, const std::optional<std::string>& local, bool forcing) {
    if (room) return room != local ? Pending::set_to(*room) : Pending::nothing();
    if (local && forcing) return Pending::clear();
    return Pending::nothing();
}

} // namespace

void apply_state(const lib::AppHandle& app, const std::string& meeting_id, const RoomState& state) {
    auto& store = app.state<storage::Store>();
    // 1.
    auto meeting = store.get_meeting(meeting_id);
    if (!meeting || !*meeting) return;
    const auto& m = **meeting;
    // 2.
    bool hidden_changed = false;
    if (state.classification_hidden) {
        auto changed = store.set_classification_hidden(meeting_id, *state.classification_hidden);
        hidden_changed = changed && *changed;
    }
    // 3.
    bool forcing = state.classified_at.has_value() || state.classification_hidden.value_or(false);
    // 4.
    auto project = compare(state.project_id, m.project_id, forcing);
    auto kind = compare(state.meeting_type_id, m.meeting_type_id, forcing);
    auto group = compare(state.group_id, m.group_id, forcing);
    // 5.
    std::optional<std::string> title;
    if (state.title) {
        auto t = lib::trim(*state.title);
        if (!t.empty() && t != lib::trim(m.title)) title = std::string(t);
    }
    // 6.
    if (!title && project == Pending::nothing() && kind == Pending::nothing() && group == Pending::nothing()) {
        if (hidden_changed) meetings::notify_changed(app);
        return;
    }
    // 7.
    log::info("sync", "a sala mudou a reunião — a cópia daqui acompanhou", {{"reuniao", meeting_id}});
    mirror_room(app, meeting_id, std::move(title), std::move(project), std::move(kind), std::move(group));
}

namespace {

std::optional<std::optional<std::string>> column(const Pending& p) {
    switch (p.kind) {
    case Pending::Kind::Nothing: return std::nullopt;
    case Pending::Kind::Clear: return std::optional<std::string>();
    case Pending::Kind::SetTo: return std::optional<std::string>(p.id);
    }
    return std::nullopt;
}

} // namespace

void mirror_room(const lib::AppHandle& app, const std::string& meeting_id, std::optional<std::string> title,
                      Pending project, Pending kind, Pending group) {
    auto& store = app.state<storage::Store>();
    // 1-5. One write for all of them: a hidden classification never takes a project, type or
    // group from the room (each becomes a clear), and a blank title is no change.
    storage::MeetingFields fields;
    if (title) {
        auto t = lib::trim(*title);
        if (!t.empty()) fields.title = std::string(t);
    }
    fields.project_id = column(project);
    fields.meeting_type_id = column(kind);
    fields.group_id = column(group);
    fields.hidden_clears = true;
    if (!fields.empty()) {
        auto r = store.update_meeting_fields(meeting_id, fields);
        if (!r) {
            const auto error = storage::text(r.error());
            if (fields.title) log::warn("sync", "a sala renomeou a reunião, o espelho não", {{"error", error}});
            if (fields.project_id) log::warn("sync", "a sala mudou o projeto, o espelho não", {{"error", error}});
            if (fields.meeting_type_id) log::warn("sync", "a sala mudou o tipo, o espelho não", {{"error", error}});
            if (fields.group_id) log::warn("sync", "a sala mudou o grupo, o espelho não", {{"error", error}});
        }
    }
    // 6.
    meetings::notify_changed(app);
}

bool apply_enhanced(const lib::AppHandle& app, const std::string& meeting_id, const RoomState& state) {
    // 1.
    if (!state.enhanced_notes || !state.enhanced_at_ms || lib::blank(*state.enhanced_notes)) return false;
    auto& store = app.state<storage::Store>();
    // 2.
    auto meeting = store.get_meeting(meeting_id);
    if (!meeting || !*meeting) return false;
    // 3-4. Only a strictly newer room version replaces the local notes.
    const auto& local = (*meeting)->enhanced_at_ms;
    if (local && *local >= *state.enhanced_at_ms) return false;
    auto stored = store.set_enhanced_notes(meeting_id, *state.enhanced_notes, *state.enhanced_at_ms);
    if (!stored) {
        log::warn("sync", "não deu para gravar a melhorada da sala",
                  {{"error", storage::text(stored.error())}, {"reuniao", meeting_id}});
        return false;
    }
    log::info("sync", "a melhorada da sala chegou a esta cópia", {{"reuniao", meeting_id}});
    meetings::notify_changed(app);
    return true;
}

namespace {

awaitable<void> reread(lib::AppHandle app, std::string meeting_id) {
    auto& store = app.state<storage::Store>();
    // 1.
    auto room = co_await lib::run_blocking([&] { return store.live_room(meeting_id); });
    if (!room || !*room || (*room)->empty()) co_return;
    // 2.
    auto state = co_await room_state(app, **room);
    if (!state) {
        log::info("sync", "não deu para reler a sala depois do aviso", {{"error", state.error()}, {"reuniao", meeting_id}});
        co_return;
    }
    // 3.
    co_await lib::run_blocking([&] { apply_state(app, meeting_id, *state); });
}

} // namespace

void reread_room(const lib::AppHandle& app, const std::string& meeting_id) {
    app.spawn(reread(app, meeting_id));
}

awaitable<zel::Result<Change, std::string>> change_meeting(lib::AppHandle app, std::string meeting_id,
                                                                     lib::Json change) {
    auto store = app.try_state<storage::Store>();
    if (!store) co_return Change::NotSent;
    auto room = co_await lib::run_blocking([&] { return store->live_room(meeting_id); });
    if (!room || !*room || (*room)->empty()) co_return Change::NotSent;

    auto state = co_await change_room(app, **room, std::move(change));
    if (!state) {
        if (state.error().kind == RoomError::Kind::Refusal) co_return state.error().text;
        log::warn("meetings", "a mudança não chegou à sala", {{"error", state.error().text}, {"reuniao", meeting_id}});
        co_return std::string("sync_offline");
    }
    // The local copy follows the room's answer ("meetings:changed" comes with it).
    co_await lib::run_blocking([&] { apply_state(app, meeting_id, *state); });
    lib::Json notice = lib::Json::object();
    notice["type"] = "meeting";
    notice["reclassified"] = true;
    (void)meetings::send_to_room(app, meeting_id, notice);
    co_return Change::Applied;
}

} // namespace zel::sync
