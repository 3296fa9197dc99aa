#pragma once
// The client of the backend's AI routes: one POST with the identity token, every way it can
// fail turned into one error with a short code for the interface.
//
//   auto reply = co_await agents::json(app, "/meetings/speakers", meeting_id, std::move(body));
//   if (!reply) return reply.error().code();   // "unauthorized", "ai_offline", "ai_outdated", …
//
// Streamed answers (agents/stream.hpp): `stream_for_meeting` for a meeting, or `enviar` then
// `stream_reply` without one, give an `Events` reader of the answer's agent events.
//
// Bodies sent for a meeting carry its context: `meetingId`, and `liveMeetingId` while the
// meeting is linked to a live room.
//
// Limits: every AI request has the request layer's connect limit, an idle limit long enough
// for an agent that thinks in silence (`Limits::idle`: "ai_offline" before the reply,
// "ai_interrupted" during it), and the Stream class's total time and size (backend/http.hpp).
// Nothing is retried.
#include "backend/http.hpp"
#include "domain/result.hpp"
#include "lib/app_handle.hpp"
#include "storage/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zel::agents {

class AgentError {
public:
    struct Unauthorized {};
    struct Server {
        std::string code; // the backend's own code, or "ai_offline", "ai_outdated", "ai_failed", …
    };
    using Storage = storage::StorageError;

    AgentError() : value_(Server{"ai_failed"}) {}
    AgentError(Unauthorized v) : value_(v) {}              // NOLINT
    AgentError(Server v) : value_(std::move(v)) {}         // NOLINT
    AgentError(storage::StorageError v) : value_(v) {}     // NOLINT

    // The interface's short code.
    std::string code() const;
    // The Portuguese text for log lines.
    std::string message() const;

    const std::variant<Unauthorized, Server, Storage>& value() const { return value_; }

private:
    std::variant<Unauthorized, Server, Storage> value_;
};

[[noreturn]] void throw_exception_from_error(const AgentError& e, const boost::source_location& loc);

template <class T>
using AgentResult = zel::Result<T, AgentError>;

// The limits of AI requests. An application may register its own (tests do, to stall a
// stream past a short idle limit); otherwise these hold.
struct Limits {
    std::chrono::milliseconds idle{120'000}; // no byte for this long ends the request
    // Text waiting for an event separator beyond this ends the stream with "ai_bad_stream".
    std::size_t pending_bytes = 8 * 1024 * 1024;
};
Limits limits_of(const lib::AppHandle& app);

// Wall-clock milliseconds since the Unix epoch on the application's clock; 0 before 1970.
std::int64_t now_ms(const lib::AppHandle& app);

// The body with the meeting's context: an object gets `meetingId` and, with a room,
// `liveMeetingId` (both replace keys of the same name), and its keys in ascending byte order;
// any other value passes unchanged.
lib::Json with_meeting(lib::Json body, const std::string& meeting_id, const std::optional<std::string>& room_id);

// POSTs `body` to "/api/v1" + `route`; a 2xx reply as soon as its head has arrived, its body
// not yet read. `cancel` (when given) stops the transfer, before the head or while the body
// is read.
boost::asio::awaitable<AgentResult<backend::StreamedResponse>> send(
    lib::AppHandle app, std::string route, lib::Json body, std::shared_ptr<backend::CancelToken> cancel = nullptr);

// As `enviar`, with the meeting's context added (the live room read from the store; a
// failed read counts as no room).
boost::asio::awaitable<AgentResult<backend::StreamedResponse>> send_for_meeting(lib::AppHandle app,
                                                                                 std::string route,
                                                                                 std::string meeting_id,
                                                                                 lib::Json body);

// As `send_for_meeting`, then the whole reply read as one JSON value ("ai_failed" when it
// is not JSON).
boost::asio::awaitable<AgentResult<lib::Json>> json(lib::AppHandle app, std::string route, std::string meeting_id,
                                                    lib::Json body);

} // namespace zel::agents
