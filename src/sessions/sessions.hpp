#pragma once
// The transcription session registry: the points that tell the backend which sessions run
// on which machine (POST /sessions), the closing of the local rows, and the start-up sweep
// of the sessions an earlier run left open. Nothing here fails its caller: problems are
// logged.
#include "domain/records.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zel::sessions {

// One session point, the body of POST /sessions.
struct SessionPoint {
    std::string id;
    std::string meeting_id;
    std::optional<std::string> meeting_title;
    std::optional<std::string> machine;
    bool ended = false;

    friend bool operator==(const SessionPoint&, const SessionPoint&) = default;
};

constexpr auto describe(json::Tag<SessionPoint>) {
    return json::record<SessionPoint>("Ponto",
        json::required("id", &SessionPoint::id),
        json::required("meetingId", &SessionPoint::meeting_id),
        json::optional("meetingTitle", &SessionPoint::meeting_title),
        json::optional("machine", &SessionPoint::machine),
        json::required("ended", &SessionPoint::ended));
}

// The settings key under which final points wait until the server has taken them: a final
// point is kept there before it is sent and removed once the server accepted it, so a kill at
// any moment loses none. Kept points go out again at the next start-up and after each sign-in.
inline constexpr const char* pending_key = "sessions.pontos_pendentes";

// COMPUTERNAME, else HOSTNAME, else the host's own name; none when blank.
std::optional<std::string> machine_name();

// Builds the point and sends it from a background task; returns once a final point is kept.
void report(const lib::AppHandle& app, const std::string& session_id, const std::string& meeting_id, bool ended);
// The point as `report` builds it.
SessionPoint make_point(const lib::AppHandle& app, const std::string& session_id, const std::string& meeting_id, bool ended);

// Marks the session's local row closed now.
void close_row(const lib::AppHandle& app, const std::string& session_id);

// The end of a session: its final point kept, then its local row closed (`close_row`), then the
// point sent. A kill in between leaves the row open (the next sweep ends it) or the point kept.
void end_session(const lib::AppHandle& app, const std::string& session_id, const std::string& meeting_id);

// The start-up sweep: sends again the final points kept by an earlier run (and again after
// every sign-in from now on), then ends every open row and reports it ended.
void close_orphans(const lib::AppHandle& app);

// Sends every kept final point again, each from a background task.
void resend_pending(const lib::AppHandle& app);

// Sends one point; a final point (kept before it is sent) leaves the kept ones once the
// server accepted it.
boost::asio::awaitable<void> send_point(lib::AppHandle app, SessionPoint point);

} // namespace zel::sessions
