/*
 * Talks to the backend about meeting groups and carries the answers into the local store. Requests
 * pass through one routine that builds a route, awaits the JSON reply and turns request failures
 * into GroupsError by way of their code strings. Replies are then used in three ways: a group list
 * replaces the stored mirror, a meeting list gets the ids of local copies written into it, and a
 * single meeting is imported as a new local record with its transcript. The import shares a lock
 * and an in-memory map among its calls, so looking for a copy and inserting one happen as a single
 * step.
 */
#include "groups/groups.hpp"

#include "backend/api.hpp"
#include "meetings/base/common.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/uuid.hpp"
#include "storage/store.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>

namespace zel::groups {

namespace api = zel::backend::api;
using lib::Json;

// Inverse of `from_code` for the three fixed kinds. A Server error returns the code it was built
// with, so `server("fetch")` and `Kind::Fetch` give the same text yet compare unequal.
std::string GroupsError::code() const {
    switch (kind_) {
    case Kind::Unauthorized: return "unauthorized";
    case Kind::Fetch: return "fetch";
    case Kind::Outdated: return "outdated";
    case Kind::Server: return code_;
    }
    return "fetch";
}

// Three words are reserved for the fixed kinds; any other string, the empty one included, becomes
// a Server error carrying it. For example "nao_encontrada" gives `Kind::Server`, and `code()`
// returns "nao_encontrada" again.
GroupsError GroupsError::from_code(std::string code) {
    if (code == "unauthorized") return Kind::Unauthorized;
    if (code == "fetch") return Kind::Fetch;
    if (code == "outdated") return Kind::Outdated;
    return server(std::move(code));
}

std::string GroupsError::message() const {
    switch (kind_) {
    case Kind::Unauthorized: return "sessão expirada — entre de novo";
    case Kind::Fetch: return "não deu para falar com o servidor";
    case Kind::Outdated: return "o servidor ainda não tem a rota de grupos";
    case Kind::Server: return "o servidor recusou (" + code_ + ")";
    }
    return "não deu para falar com o servidor";
}

// Boost.System finds this function by argument-dependent lookup when `value()` is called on a
// result that holds a GroupsError, so it must stay in the namespace of that type.
void throw_exception_from_error(const GroupsError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

// The kind is Server although no server answered, so callers that branch on the kind must look at
// the code to tell this case apart.
GroupsError::GroupsError(const backend::SegmentError& error) : GroupsError(server("invalid")) {
    log::warn("grupos", "id impróprio para o caminho", {{"error", error.text}});
}

namespace {

// The "unauthorized", "fetch" and "outdated" codes must match the words `from_code` tests for; a
// word changed only here would come out as `Kind::Server`.
constexpr api::ProblemCodes problem_codes{
    .area = "grupos",
    .no_token = {"unauthorized", "sem token de identidade para falar de grupos"},
    .unauthorized = {"unauthorized"},
    .unreachable = {"fetch", "falha de rede nos grupos"},
    .outdated = {"outdated", "o backend não tem as rotas de grupo — versão antiga no ar"},
    .unreadable = {"fetch", "grupos vieram num formato inesperado"},
    .refused = {"fetch", "o backend recusou a chamada de grupos"},
};

} // namespace

// The failure is first reduced to a code string through the table above, and the kind is then
// recovered from that string.
GroupsError::GroupsError(const api::ApiError& error)
    : GroupsError(from_code(api::answer(api::classify(error), problem_codes))) {}

// The parameters are taken by value because a coroutine keeps its own copies across suspension,
// while references could outlive what the caller passed.
boost::asio::awaitable<GroupsResult<Json>> fetch_with_query(lib::AppHandle app, std::string method, std::string path,
                                                            backend::FormPairs query, std::optional<Json> body,
                                                            std::chrono::milliseconds limit) {
    api::Route route;
    route.method = std::move(method);
    route.path = std::move(path);
    route.query = std::move(query);
    route.total_timeout = limit;
    // An absent body leaves the route without one, whereas a body holding JSON null is still
    // written out.
    if (body) route.json_body = json::write(*body);
    ZEL_CO_TRY(auto reply, co_await api::request_json(app, std::move(route)));
    // The tag picks the value side outright instead of leaving the choice between value and error
    // to what the argument converts to.
    co_return GroupsResult<Json>(boost::system::in_place_value, std::move(reply));
}

boost::asio::awaitable<GroupsResult<Json>> fetch(lib::AppHandle app, std::string method, std::string path,
                                                 std::optional<Json> body, std::chrono::milliseconds limit) {
    backend::FormPairs none; // named: GCC 12 destroys braced temporaries inside co_await twice
    co_return co_await fetch_with_query(std::move(app), std::move(method), std::move(path), std::move(none),
                                        std::move(body), limit);
}

void mirror_groups(const lib::AppHandle& app, const std::optional<std::string>& project, const Json& reply) {
    // 1. Without `groups` there is nothing to mirror.
    const Json* groups = reply.is_object() ? json::find(reply, "groups") : nullptr;
    if (!groups) return;
    // 2. The whole list must read.
    auto list = json::from_value<std::vector<domain::MeetingGroup>>(*groups);
    // The list is read in full before the store is touched, so one unreadable group keeps the
    // previous mirror. An empty array does read, and goes on to replace the mirror with no groups.
    if (!list) {
        log::warn("grupos", "grupos vieram num formato que o espelho não entende", {{"error", list.error().message}});
        return;
    }
    // 3. One transaction for the project's groups.
    auto store = app.try_state<storage::Store>();
    // A missing store is expressed as a storage error so that both failures share the log branch
    // below.
    auto done = store ? store->replace_groups(project, *list) : storage::Result<void>(storage::StorageError::Open);
    if (!done) {
        log::warn("grupos", "não deu para espelhar os grupos",
                  {{"error", storage::text(done.error())}, {"projeto", project.value_or("")}});
    }
}

// The reply is edited in place. A lookup that fails counts the same as one without a hit, so null
// means that no copy was found, not that none exists.
void mark_local_copies(storage::Store& store, Json& reply) {
    if (!reply.is_object()) return;
    auto it = reply.find("meetings");
    if (it == reply.end() || !it->is_array()) return;
    for (auto& entry : *it) {
        if (!entry.is_object()) continue;
        Json mark = nullptr;
        auto room = entry.find("liveMeetingId");
        if (room != entry.end() && room->is_string()) {
            auto found = store.meeting_by_room(room->get<std::string>());
            if (found && *found) mark = **found;
        }
        // The room goes first because copies of other people's meetings carry new ids. If server
        // meeting "s1" was stored as "u7" with room "r3", the room finds "u7" while a lookup of
        // "s1" finds nothing.
        if (mark.is_null()) {
            auto id = entry.find("id");
            if (id != entry.end() && id->is_string()) {
                auto found = store.get_meeting(id->get<std::string>());
                if (found && *found) mark = id->get<std::string>();
            }
        }
        entry["localId"] = std::move(mark);
    }
}

namespace {

// An integer that fits a signed 64-bit value, else none.
std::optional<std::int64_t> int64_of(const Json* v) {
    if (!v) return std::nullopt;
    // Unsigned values are tested first because `is_number_integer` is true for them too.
    // 9223372036854775807 still fits, while 9223372036854775808 gives none instead of wrapping to
    // a negative number.
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> text_of(const Json& object, std::string_view key) {
    const Json* v = json::find(object, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

// Treats "" like a missing key, so an empty id is neither stored as a link nor looked up as a
// room.
std::optional<std::string> non_empty(const Json& object, std::string_view key) {
    auto t = text_of(object, key);
    if (t && t->empty()) return std::nullopt;
    return t;
}

} // namespace

storage::NewSegment read_segment(const Json& element) {
    storage::NewSegment s;
    // An element that is not an object still yields a default segment, so the list keeps one entry
    // per element, in order.
    if (!element.is_object()) return s;
    // Only the exact text "me" selects Me; a missing, non-string or different source becomes Them.
    s.source = text_of(element, "source") == std::optional<std::string>("me") ? domain::SpeakerSource::Me
                                                                              : domain::SpeakerSource::Them;
    s.at_ms = int64_of(json::find(element, "atMs")).value_or(0);
    s.text = text_of(element, "text").value_or("");
    s.speaker = text_of(element, "speaker");
    s.speaker_label = text_of(element, "speakerLabel");
    return s;
}

std::vector<storage::NewSegment> read_segments(const Json& reply) {
    std::vector<storage::NewSegment> out;
    const Json* list = reply.is_object() ? json::find(reply, "segments") : nullptr;
    if (!list || !list->is_array()) return out;
    for (const auto& element : *list) out.push_back(read_segment(element));
    return out;
}

namespace {

domain::Meeting local_copy(const Json& m, const std::string& local_id, bool mine) {
    domain::Meeting out;
    out.id = local_id;
    out.title = text_of(m, "title").value_or("");
    out.started_at_ms = int64_of(json::find(m, "startedAtMs")).value_or(0);
    // Notes are copied only for the user's own meetings; for others the field keeps its default.
    if (mine) out.notes = text_of(m, "notes").value_or("");
    out.shared_notes = text_of(m, "sharedNotes").value_or("");
    out.enhanced_notes = text_of(m, "enhancedNotes").value_or("");
    // Stays optional, so a missing time is not confused with time 0.
    out.enhanced_at_ms = int64_of(json::find(m, "enhancedAtMs"));
    if (const Json* a = json::find(m, "attendees")) {
        auto attendees = json::from_value<std::vector<domain::Attendee>>(*a);
        // One unreadable attendee drops the whole list, but the meeting is still imported.
        if (attendees) out.attendees = std::move(*attendees);
    }
    out.project_id = non_empty(m, "projectId");
    out.meeting_type_id = non_empty(m, "meetingTypeId");
    out.group_id = non_empty(m, "groupId");
    return out;
}

// Imports hold the lock across the lookups and the insert, so two imports of one server
// meeting make one copy; `brought` remembers the copies of other people's meetings made in
// this run (they get new ids, so only a room would find them otherwise).
struct Imports {
    std::mutex mutex;
    std::map<std::string, std::string> brought;
};

// `id` is filled for Existing and Created and empty for both failures.
struct ImportStep {
    enum Kind { Existing, Created, LookupFailed, InsertFailed } kind = LookupFailed;
    std::string id;
};

ImportStep find_or_insert(Imports& imports, storage::Store& store, const std::string& server_id,
                          const Json& meeting, const std::optional<std::string>& room) {
    std::lock_guard lock(imports.mutex);
    auto& brought = imports.brought;
    // 3. A local meeting of the same room.
    if (room) {
        auto found = store.meeting_by_room(*room);
        // A failed room lookup ends the import, since inserting without knowing the answer could
        // create a second copy.
        if (!found) {
            log::warn("grupos", "não deu para procurar a cópia local", {{"error", storage::text(found.error())}});
            return {ImportStep::LookupFailed, {}};
        }
        if (*found) {
            log::info("grupos", "a reunião já estava nesta máquina", {{"reuniao", **found}, {"sala", *room}});
            return {ImportStep::Existing, **found};
        }
    }
    // 4. The local id.
    const Json* mine_flag = json::find(meeting, "mine");
    // Anything but a boolean true, such as the string "true", counts as someone else's meeting.
    bool mine = mine_flag && mine_flag->is_boolean() && mine_flag->get<bool>();
    std::string local_id;
    if (mine) {
        auto existing = store.get_meeting(server_id);
        if (existing && *existing) return {ImportStep::Existing, server_id};
        // Own meetings keep the server's id, so `get_meeting` finds them in later runs without the
        // map.
        local_id = server_id;
    } else {
        auto known = brought.find(server_id);
        if (known != brought.end()) {
            // The remembered copy is checked against the store because it may have been deleted
            // since; in that case a new id is made and replaces the old entry.
            auto existing = store.get_meeting(known->second);
            if (existing && *existing) return {ImportStep::Existing, known->second};
        }
        local_id = lib::new_uuid();
    }
    // 5. The new meeting.
    auto inserted = store.insert_meeting(local_copy(meeting, local_id, mine));
    if (!inserted) {
        log::warn("grupos", "não deu para gravar a reunião trazida", {{"error", storage::text(inserted.error())}});
        return {ImportStep::InsertFailed, {}};
    }
    // Recorded only after the insert succeeded, so the map never points to a meeting that was not
    // written.
    if (!mine) brought[server_id] = local_id;
    // 6. Its room.
    if (room) {
        auto linked = store.set_live_room(local_id, *room);
        // The meeting is already stored at this point, so a failed link is only logged and the
        // step still reports Created.
        if (!linked) log::warn("grupos", "a cópia ficou sem sala", {{"error", storage::text(linked.error())}});
    }
    return {ImportStep::Created, local_id};
}

} // namespace

boost::asio::awaitable<GroupsResult<std::string>> import_server_meeting(lib::AppHandle app, std::string server_id) {
    // 1. The server's meeting.
    ZEL_CO_TRY(auto path, api::join_path({"meetings", server_id}));
    ZEL_CO_TRY(auto reply, co_await fetch(app, "GET", path, std::nullopt));
    // 2. Its `meeting`.
    const Json* meeting = reply.is_object() ? json::find(reply, "meeting") : nullptr;
    if (!meeting) {
        log::warn("grupos", "a reunião veio sem o campo `meeting`");
        co_return GroupsError::Kind::Fetch;
    }
    auto store = app.try_state<storage::Store>();
    // An unregistered store is a setup error of the program, so it throws rather than becoming a
    // GroupsError.
    if (!store) throw std::logic_error("estado não registrado");
    std::optional<std::string> room = meeting->is_object() ? non_empty(*meeting, "liveMeetingId") : std::nullopt;
    // A `meeting` that is not an object is read as an empty one, so the key lookups that follow
    // work on an object.
    Json fields = meeting->is_object() ? *meeting : Json::object();

    // 3-6. Lookups and the insert, one import at a time.
    auto imports = app.states().emplace<Imports>();
    // Waiting for the lock and the store happens away from the coroutine's thread. The lambda
    // refers to locals of this frame, so it must finish before the frame ends.
    auto step = co_await lib::run_blocking(
        [&] { return find_or_insert(*imports, *store, server_id, fields, room); });
    if (step.kind == ImportStep::LookupFailed || step.kind == ImportStep::InsertFailed)
        co_return GroupsError::Kind::Fetch;
    // Returns before the transcript step, because appending to a copy that already exists would
    // repeat its segments.
    if (step.kind == ImportStep::Existing) {
        meetings::notify_changed(app);
        co_return step.id;
    }
    // 7. The transcript.
    auto segments = read_segments(reply);
    if (!segments.empty()) {
        auto stored = co_await lib::run_blocking([&] { return store->append_segments(step.id, segments); });
        // The meeting stays and its id is still returned when the transcript cannot be stored.
        if (!stored) log::warn("grupos", "a transcrição não veio junto", {{"error", storage::text(stored.error())}});
    }
    // 8-9.
    log::info("grupos", "reunião do projeto trazida para esta máquina",
              {{"local", step.id}, {"remoto", server_id}, {"trechos", segments.size()}});
    meetings::notify_changed(app);
    co_return step.id;
}

} // namespace zel::groups
