/*
 * Keeps the local copy of a meeting in step with its live room on the backend. Requests read or
 * change the room and turn the JSON reply into an EstadoDaSala; aplicar_estado compares that state
 * with the stored meeting, and espelhar_da_sala writes the differences and then calls avisar.
 * reler_sala chains the path in the background: find the room, fetch its state, apply it.
 * Comparing and mirroring call the store directly, so reler_sala runs them under run_blocking.
 */
#include "meetings/room_state.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "meetings/common.hpp"
#include "storage/store.hpp"

namespace zel::meetings {

namespace api = zel::backend::api;
namespace asio = boost::asio;
using lib::Json;

namespace {

constexpr std::chrono::seconds room_request_limit{15};

std::string status_text(int status) { return "o servidor respondeu " + std::to_string(status); }

// Spelt out: a room state could be built from a text as well.
boost::system::result<EstadoDaSala, std::string> falha(std::string text) {
    return {boost::system::in_place_error, std::move(text)};
}

api::Route room_route(std::string method, std::string path) {
    api::Route route;
    route.method = std::move(method);
    route.path = std::move(path);
    route.total_timeout = room_request_limit;
    return route;
}

} // namespace

boost::system::result<EstadoDaSala, std::string> ler_estado(std::string_view body) {
    auto read = json::from_text<EstadoDaSala>(body);
    if (!read) return falha(read.error().message);
    return std::move(*read);
}

asio::awaitable<boost::system::result<EstadoDaSala, std::string>> estado_da_sala(lib::AppHandle app,
                                                                                 std::string room_id) {
    auto path = api::join_path({"live", "meetings", room_id});
    if (!path) co_return falha(path.error().text);
    auto route = room_route("GET", *path);
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) {
        const auto& e = reply.error();
        // A nonzero status is reported by its number, for example "o servidor respondeu 404"; at
        // zero there is no status to show, so the error's own text is used.
        if (e.status != 0) co_return falha(status_text(e.status));
        co_return falha(e.text());
    }
    co_return ler_estado(reply->body);
}

asio::awaitable<boost::system::result<EstadoDaSala, ErroDaSala>> mudar_sala(lib::AppHandle app, std::string room_id,
                                                                            Json change) {
    using K = ErroDaSala::Kind;
    auto path = api::join_path({"live", "meetings", room_id});
    if (!path) co_return ErroDaSala{K::Falha, path.error().text};
    auto route = room_route("PATCH", *path);
    route.json_body = json::write(change);
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) {
        auto problem = api::classify(reply.error());
        // Recusa carries the server's code, or "recusado" when that is empty, while Falha carries
        // a descriptive text, so the kind must be checked before the text is used.
        if (problem.refused_by_server())
            co_return ErroDaSala{K::Recusa, problem.server_code.empty() ? std::string("recusado") : problem.server_code};
        if (problem.status != 0) co_return ErroDaSala{K::Falha, status_text(problem.status)};
        co_return ErroDaSala{K::Falha, reply.error().text()};
    }
    auto estado = ler_estado(reply->body);
    // The reply to the change must itself be a readable room state; otherwise the outcome is Falha
    // even though the request was answered.
    if (!estado) co_return ErroDaSala{K::Falha, estado.error()};
    co_return std::move(*estado);
}

namespace {

// One classification field against the room: set when the room gives another id, clear when
// the room gives none and speaks for the whole classification.
Troca troca(const std::optional<std::string>& room, const std::optional<std::string>& local, bool forcing) {
    // A Troca has two layers: an empty outer one means leave the field alone, an empty inner one
    // means clear it. With local "p1", a room value of "p2" sets "p2" and "p1" changes nothing; no
    // room value clears the field when forcing and otherwise keeps "p1".
    if (room) return room == local ? Troca() : Troca(room);
    if (local && forcing) return Troca(std::optional<std::string>());
    return Troca();
}

} // namespace

void aplicar_estado(const lib::AppHandle& app, const std::string& meeting_id, const EstadoDaSala& estado) {
    auto store = app.try_state<storage::Store>();
    if (!store) return;
    // 1. The local meeting.
    auto meeting = store->get_meeting(meeting_id);
    if (!meeting || !*meeting) return;
    const auto& m = **meeting;
    // 2. The hidden flag.
    bool hidden_changed = false;
    if (estado.classification_hidden) {
        // The flag is stored before the classification is mirrored because espelhar_da_sala reads
        // it back from the store to decide whether ids may be taken. A failed write counts as no
        // change.
        auto changed = store->set_classificacao_oculta(meeting_id, *estado.classification_hidden);
        hidden_changed = changed && *changed;
    }
    // 3-4. The classification.
    bool forcing = estado.classified_at.has_value() || estado.classification_hidden.value_or(false);
    // A missing id clears the local one only if the room has a classified_at or says the
    // classification is hidden; without either, silence is not taken as a removal.
    auto project = troca(estado.project_id, m.project_id, forcing);
    auto type = troca(estado.meeting_type_id, m.meeting_type_id, forcing);
    auto group = troca(estado.group_id, m.group_id, forcing);
    // 5. The title.
    std::optional<std::string> title;
    if (estado.title) {
        // Both titles are compared trimmed, so " Plano " against "Plano" is no change, and a blank
        // room title never replaces the local one.
        auto room_title = lib::trim(*estado.title);
        if (!room_title.empty() && room_title != lib::trim(m.title)) title = std::string(room_title);
    }
    // 6-7.
    if (!title && !project && !type && !group) {
        // With nothing to mirror, espelhar_da_sala is not reached, so a changed flag has to be
        // announced here; an identical state ends silently.
        if (hidden_changed) avisar(app);
        return;
    }
    log::info("meetings", "a sala mudou a reunião — a cópia daqui acompanhou", {{"reuniao", meeting_id}});
    espelhar_da_sala(app, meeting_id, title, project, type, group);
}

void espelhar_da_sala(const lib::AppHandle& app, const std::string& meeting_id,
                      const std::optional<std::string>& title, const Troca& project, const Troca& type,
                      const Troca& group) {
    auto store = app.try_state<storage::Store>();
    if (store) {
        // 1. A hidden classification never takes an id from the room.
        auto hidden = store->classificacao_oculta(meeting_id);
        // Under a hidden classification a present change becomes a clear, so a room id "p2" is
        // stored as none; an absent change stays absent and its field is not touched.
        auto cleared = [&](const Troca& t) { return (t && hidden && *hidden) ? Troca(std::optional<std::string>()) : t; };
        auto warn = [](const char* message, storage::StorageError e) {
            log::warn("meetings", message, {{"error", storage::text(e)}});
        };
        // 2. The title.
        if (title) {
            auto trimmed = lib::trim(*title);
            if (!trimmed.empty()) {
                auto done = store->update_meeting(meeting_id, std::string(trimmed), std::nullopt, std::nullopt);
                if (!done) warn("a sala renomeou a reunião, o espelho não", done.error());
            }
        }
        // 3-5. Project, type, group.
        if (auto p = cleared(project)) {
            // Unwrapping one layer passes either the new id or an empty value that clears the
            // field. A failure is only logged, so the type and group below are still tried.
            auto done = store->set_meeting_project(meeting_id, *p);
            if (!done) warn("a sala mudou o projeto, o espelho não", done.error());
        }
        if (auto t = cleared(type)) {
            auto done = store->set_meeting_type(meeting_id, *t);
            if (!done) warn("a sala mudou o tipo, o espelho não", done.error());
        }
        if (auto g = cleared(group)) {
            auto done = store->set_meeting_group(meeting_id, *g);
            if (!done) warn("a sala mudou o grupo, o espelho não", done.error());
        }
    }
    // 6.
    avisar(app);
}

void reler_sala(const lib::AppHandle& app, std::string meeting_id) {
    lib::runtime().spawn([app, meeting_id = std::move(meeting_id)]() -> asio::awaitable<void> {
        auto store = app.try_state<storage::Store>();
        if (!store) co_return;
        auto room = co_await lib::run_blocking([&] { return store->live_room(meeting_id); });
        // Stops when the lookup fails, the meeting has no live room, or the room id is empty,
        // before any request is made.
        if (!room || !*room || (*room)->empty()) co_return;
        auto estado = co_await estado_da_sala(app, **room);
        if (!estado) {
            // A failed read leaves the local copy as it was; the caller has already returned, so
            // the log is where the failure shows.
            log::info("meetings", "não deu para reler a sala depois do aviso",
                      {{"error", estado.error()}, {"reuniao", meeting_id}});
            co_return;
        }
        co_await lib::run_blocking([&] { aplicar_estado(app, meeting_id, *estado); });
    });
}

} // namespace zel::meetings
