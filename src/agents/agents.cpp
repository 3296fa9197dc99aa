/*
 * Sends requests to the AI routes of the backend and turns what comes back into a stream, a JSON
 * document or an AgentError. The calls are layered: json reads a whole answer through
 * send_for_meeting, which looks up the live room and adds the meeting's context before send opens
 * the stream. Failures to open are reduced to a code in send, while failures during reading or
 * parsing are handled in json. The coroutines take their arguments by value, so these stay alive
 * across each suspension.
 */
#include "agents/agents.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace zel::agents {

namespace api = zel::backend::api;

namespace {

// Merges several lambdas into one visitor, one call operator per error kind. A new alternative in
// AgentError without a matching lambda stops the build.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::string AgentError::code() const {
    return std::visit(Overloaded{[](const Unauthorized&) { return std::string("unauthorized"); },
                                 [](const Server& s) { return s.code; },
                                 [](const Storage& e) { return std::string(storage::code(e)); }},
                      value_);
}

// The text is for people, while code() is for programs. A Server error shows its code inside the
// text: "ai_offline" gives "o servidor recusou (ai_offline)".
std::string AgentError::message() const {
    return std::visit(Overloaded{[](const Unauthorized&) { return std::string("sessão expirada — entre de novo"); },
                                 [](const Server& s) { return "o servidor recusou (" + s.code + ")"; },
                                 [](const Storage& e) { return std::string(storage::text(e)); }},
                      value_);
}

// Boost.System calls this when value() is asked of a result that holds an AgentError, so that
// misuse surfaces as a runtime_error with the readable message.
void throw_exception_from_error(const AgentError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

lib::Json with_meeting(lib::Json body, const std::string& meeting_id, const std::optional<std::string>& room_id) {
    // A body that is not an object has no place for the ids and goes back unchanged.
    if (!body.is_object()) return body;
    // Overwrites a meetingId the caller put there. A liveMeetingId is replaced only when a room is
    // known.
    body["meetingId"] = meeting_id;
    if (room_id) body["liveMeetingId"] = *room_id;
    // The AI's bodies are maps: their keys go out in ascending byte order.
    std::vector<std::string> keys;
    // A body with "text" and "kind" ends as kind, liveMeetingId, meetingId, text. Only the top
    // level is sorted; nested objects move over as they are.
    for (const auto& item : body.items()) keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    lib::Json sorted = lib::Json::object();
    for (const auto& key : keys) sorted[key] = std::move(body[key]);
    return sorted;
}

namespace {

// Any 404 of an AI route means an older backend. Every other refusal, too many requests (429)
// included, answers the server's own code, else "ai_failed": a page that knows the server's code
// for a rate limit shows its own text for it.
constexpr api::ProblemCodes problem_codes{
    .area = "agents",
    .no_token = {"unauthorized", "sem token de identidade para falar com a IA"},
    .unauthorized = {"unauthorized"},
    .unreachable = {"ai_offline", "falha de rede ao falar com a IA"},
    .outdated = {"ai_outdated", "o backend não tem esta rota de IA — versão antiga no ar"},
    .unreadable = {"ai_failed", "o backend recusou a chamada de IA"},
    .refused = {"ai_failed", "o backend recusou a chamada de IA"},
};

} // namespace

Limits limits_of(const lib::AppHandle& app) {
    // Looked up on each call, so limits registered later apply from the next request on.
    if (auto own = app.try_state<Limits>()) return *own;
    return Limits{};
}

// A clock before the epoch gives 0, so callers never see a negative time.
std::int64_t now_ms(const lib::AppHandle& app) { return std::max<std::int64_t>(0, app.clock().now_ms()); }

boost::asio::awaitable<AgentResult<backend::StreamedResponse>> send(lib::AppHandle app, std::string route,
                                                                      lib::Json body,
                                                                      std::shared_ptr<backend::CancelToken> cancel) {
    api::Route request;
    request.cancel = std::move(cancel);
    request.method = "POST";
    // Copied, not moved, because the failure path below still needs the route.
    request.path = route;
    request.kind = api::RouteKind::Collection;
    request.json_body = zel::json::write(body);
    request.idle_timeout = limits_of(app).idle;
    request.route_class = backend::RouteClass::Stream;
    auto reply = co_await api::open_stream(app, std::move(request));
    if (reply) co_return std::move(*reply);

    auto code = api::answer(api::classify(reply.error()), problem_codes, {{"rota", route}});
    // This code becomes its own error kind, so callers can tell a lost session from other refusals
    // without comparing strings.
    if (code == "unauthorized") co_return AgentError::Unauthorized{};
    co_return AgentError::Server{std::move(code)};
}

boost::asio::awaitable<AgentResult<backend::StreamedResponse>> send_for_meeting(lib::AppHandle app,
                                                                                 std::string route,
                                                                                 std::string meeting_id,
                                                                                 lib::Json body) {
    std::optional<std::string> room;
    if (auto store = app.try_state<storage::Store>()) {
        // The lambda borrows store and meeting_id, which works because this coroutine stays
        // suspended until the blocking call is done.
        auto found = co_await lib::run_blocking([&] { return store->live_room(meeting_id); });
        // The first test is for a lookup that worked, the second for a room that exists. Failing
        // either is no error: the request goes out without a room.
        if (found && *found) room = std::move(**found);
    }
    auto with_context = with_meeting(std::move(body), meeting_id, room);
    co_return co_await send(std::move(app), std::move(route), std::move(with_context));
}

boost::asio::awaitable<AgentResult<lib::Json>> json(lib::AppHandle app, std::string route, std::string meeting_id,
                                                    lib::Json body) {
    // The route is copied for the log lines below. If opening fails, the error from send is
    // returned as it is.
    ZEL_CO_TRY(auto reply, co_await send_for_meeting(std::move(app), route, std::move(meeting_id), std::move(body)));
    // The whole answer, whatever its content type.
    std::string text;
    for (;;) {
        // A piece has three outcomes: an error, no value at the end of the stream, or text. On an
        // error the part already read is dropped.
        auto piece = co_await reply.body.next();
        if (!piece) {
            log::warn("agents", "falha de rede ao falar com a IA", {{"error", piece.error().text()}, {"rota", route}});
            co_return AgentError::Server{"ai_offline"};
        }
        if (!*piece) break;
        text += **piece;
    }
    // Parsed only once complete, since a piece may end in the middle of a token or a character. An
    // empty answer is not JSON and ends as "ai_failed".
    auto doc = zel::json::parse(text);
    if (!doc) {
        log::warn("agents", "a resposta da IA não veio como JSON", {{"error", doc.error().message}, {"rota", route}});
        co_return AgentError::Server{"ai_failed"};
    }
    // The tag says outright that this is the value, because a JSON value converts from almost
    // anything, the error included.
    co_return AgentResult<lib::Json>(boost::system::in_place_value, zel::json::without_repeats(*doc));
}

} // namespace zel::agents
