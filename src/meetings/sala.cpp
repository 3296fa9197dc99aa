/*
 * Talks to the backend about a meeting's live room and its synced copy, and turns what comes back
 * into outcomes a caller can branch on. `room_of` finds the room in the local store; the two room
 * writes build an encoded path, take body and time-out from `room_write` and send through
 * `api::request`. On an error, `refused_status` separates a server's refusal from a request that
 * counts as unanswered, and `failure_text` words the latter for the log. Deleting the synced copy
 * also changes the local store, but after the server has agreed.
 */
#include "meetings/sala.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

namespace zel::meetings {

namespace api = backend::api;
using boost::asio::awaitable;

namespace {

// The reply of an enhanced-notes write; every key optional.
struct EnhancedReply {
    // One record serves both replies: on a 2xx just the version is read, on a refusal `error`
    // picks the outcome and the other two describe the room's current copy.
    std::optional<std::string> error;
    std::optional<std::string> enhanced_notes;
    std::optional<std::int64_t> enhanced_at_ms;
};
constexpr auto describe(json::Tag<EnhancedReply>) {
    return json::record<EnhancedReply>("EnhancedReply", json::optional("error", &EnhancedReply::error),
                                       json::optional("enhancedNotes", &EnhancedReply::enhanced_notes),
                                       json::optional("enhancedAtMs", &EnhancedReply::enhanced_at_ms));
}

// Why a request brought no usable answer, for the log: the missing token's text, the
// transport's, or "o servidor respondeu …" with the status.
std::string failure_text(const api::ApiError& error, bool with_reason) {
    switch (error.kind) {
    // `error.auth` may be absent even for a missing token, hence the fallback text.
    case api::Failure::NoToken: return error.auth ? error.auth->message : std::string("sem sessão");
    case api::Failure::Network:
    case api::Failure::BadBody: return error.detail;
    default:
        // Status 503 gives "o servidor respondeu 503 Service Unavailable" with the reason and "o
        // servidor respondeu 503" without it.
        return "o servidor respondeu " + (with_reason ? status_text(error.status) : std::to_string(error.status));
    }
}

// A write to a room: the JSON body and the write time-out.
api::Route room_write(const lib::AppHandle& app, std::string method, std::string path, const lib::Json& body) {
    api::Route route;
    route.method = std::move(method);
    route.path = std::move(path);
    route.json_body = json::write(body);
    route.total_timeout = request_timeouts(app).write;
    return route;
}

// A 4xx is the server's verdict on the request itself, except 401, 408 and 429, which concern the
// session, the timing or the rate. So 409 is a refusal, while 429 and 503 are not.
bool refused_status(int status) { return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429; }

} // namespace

const RequestTimeouts& request_timeouts(const lib::AppHandle& app) {
    return *app.states().emplace<RequestTimeouts>();
}

awaitable<std::optional<std::string>> room_of(lib::AppHandle app, std::string meeting_id) {
    auto& store = app.state<storage::Store>();
    // The lambda borrows `meeting_id` from this coroutine's frame, which stays alive until the
    // awaited read ends.
    auto room = co_await lib::run_blocking([&] { return store.live_room(meeting_id); });
    // Two layers: the outer one is empty when the read failed, the inner one when the meeting has
    // no room. Callers cannot tell the two apart.
    if (!room || !*room) co_return std::nullopt;
    co_return **room;
}

std::string status_text(int status) {
    const char* reason = "";
    switch (status) {
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 413: reason = "Payload Too Large"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    default: break;
    }
    std::string out = std::to_string(status);
    // A status outside the table keeps an empty reason and comes out as the bare number, with no
    // trailing space: 418 gives "418".
    if (*reason) out.append(" ").append(reason);
    return out;
}

awaitable<boost::system::result<lib::Json, std::string>> ask_json(lib::AppHandle app, std::string path,
                                                                 std::chrono::milliseconds timeout) {
    api::Route route;
    route.path = std::move(path);
    route.total_timeout = timeout;
    using Answer = boost::system::result<lib::Json, std::string>;
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) co_return Answer(boost::system::in_place_error, failure_text(reply.error(), true));
    // A 2xx reply whose body does not parse is still an error, told apart in the log by its "corpo
    // ilegível" prefix.
    auto doc = json::parse(reply->body);
    if (!doc) co_return Answer(boost::system::in_place_error, "corpo ilegível: " + doc.error().message);
    co_return Answer(boost::system::in_place_value, std::move(*doc));
}

awaitable<boost::system::result<lib::Json, RoomFailure>> mudar_sala(lib::AppHandle app, std::string room,
                                                                   lib::Json change) {
    auto path = api::join_path({"live", "meetings", room});
    // An id that cannot form a path is reported as not refused, since the server was never asked.
    if (!path) co_return RoomFailure{false, path.error().text};
    auto route = room_write(app, "PATCH", *path, change);
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) {
        const auto& error = reply.error();
        // The status is consulted only once an answer is known to exist; without a token or a
        // connection there is none to judge.
        if (error.kind != api::Failure::NoToken && error.kind != api::Failure::Network && refused_status(error.status))
            co_return RoomFailure{true, error.server_code.empty() ? std::string("recusado") : error.server_code};
        co_return RoomFailure{false, failure_text(error, false)};
    }
    auto state = json::parse(reply->body);
    // Valid JSON is not enough: `[]` or `null` parses but is no room state. The server had already
    // answered with success here, so `refused == false` does not prove the room is unchanged.
    if (!state || !state->is_object()) co_return RoomFailure{false, "estado da sala ilegível"};
    co_return boost::system::result<lib::Json, RoomFailure>(boost::system::in_place_value, std::move(*state));
}

awaitable<Melhorada> gravar_melhorada(lib::AppHandle app, std::string room, std::string text,
                                     std::optional<std::int64_t> base_at_ms) {
    auto path = api::join_path({"live", "meetings", room, "enhanced"});
    if (!path) co_return SemRede{path.error().text};
    lib::Json body = lib::Json::object();
    body["text"] = std::move(text);
    // Without a base version the key is still sent, as an explicit null.
    body["baseAtMs"] = base_at_ms ? lib::Json(*base_at_ms) : lib::Json();
    auto route = room_write(app, "PUT", *path, body);
    auto reply = co_await api::request(app, std::move(route));

    // 3. Taken: the room's new version.
    if (reply) {
        auto read = json::from_text<EnhancedReply>(reply->body);
        if (!read) co_return SemRede{read.error().message};
        // `Gravada` must carry the room's new version, so a success that lacks it cannot be
        // reported as one.
        if (!read->enhanced_at_ms) co_return SemRede{"resposta sem a versão"};
        co_return Gravada{*read->enhanced_at_ms};
    }
    const auto& error = reply.error();
    // 404 has to be tested before `refused_status`, which is true for it as well and would send it
    // down the refusal branch.
    const bool answered = error.kind != api::Failure::NoToken && error.kind != api::Failure::Network;
    // 4. The room has no copy.
    if (answered && error.status == 404) co_return SemCopia{};
    // 5. Refused: the reply says why.
    if (answered && refused_status(error.status)) {
        auto read = json::from_text<EnhancedReply>(error.body);
        // A refusal body that is unreadable or has no `error` still counts as a refusal, under the
        // general code.
        if (!read || !read->error) co_return Recusado{"recusado"};
        if (*read->error == "sem_copia") co_return SemCopia{};
        if (*read->error == "melhorada_mudou") {
            // `Mudou` needs both the text and its version. A reply with `enhancedNotes` but no
            // `enhancedAtMs` falls through to a plain refusal carrying the same code.
            if (read->enhanced_notes && read->enhanced_at_ms) co_return Mudou{*read->enhanced_notes, *read->enhanced_at_ms};
            co_return Recusado{"melhorada_mudou"};
        }
        co_return Recusado{*read->error};
    }
    // 1, 2, 6. No token, no answer, or a status that is not a refusal.
    co_return SemRede{failure_text(error, true)};
}

awaitable<boost::system::result<void, std::string>> apagar_copia(lib::AppHandle app, std::string meeting_id) {
    api::Route route;
    route.method = "DELETE";
    route.path = "/meetings/sync";
    route.query = {{"id", meeting_id}};
    route.total_timeout = request_timeouts(app).write;
    auto reply = co_await api::request(app, std::move(route));
    // Leaving here keeps the meeting in the upload queue; it is dequeued below only after the
    // server's deletion succeeded.
    if (!reply) co_return failure_text(reply.error(), false);
    auto& store = app.state<storage::Store>();
    (void)co_await lib::run_blocking([&] { return store.dequeue_meeting(meeting_id); });
    co_return boost::system::result<void, std::string>{};
}

awaitable<void> chamar_presentes(lib::AppHandle, std::string) { co_return; }

} // namespace zel::meetings
