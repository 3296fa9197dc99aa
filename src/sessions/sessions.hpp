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
struct Ponto {
    std::string id;
    std::string meeting_id;
    std::optional<std::string> meeting_title;
    std::optional<std::string> machine;
    bool ended = false;

    friend bool operator==(const Ponto&, const Ponto&) = default;
};

constexpr auto describe(json::Tag<Ponto>) {
    return json::record<Ponto>("Ponto",
        json::required("id", &Ponto::id),
        json::required("meetingId", &Ponto::meeting_id),
        json::optional("meetingTitle", &Ponto::meeting_title),
        json::optional("machine", &Ponto::machine),
        json::required("ended", &Ponto::ended));
}

// The settings key under which final points wait until the server has taken them: a final
// point is kept there before it is sent and removed once the server accepted it, so a kill at
// any moment loses none. Kept points go out again at the next start-up and after each sign-in.
inline constexpr const char* pending_key = "sessions.pontos_pendentes";

// COMPUTERNAME, else HOSTNAME, else the host's own name; none when blank.
std::optional<std::string> machine_name();

// Builds the point and sends it from a background task; returns once a final point is kept.
void registrar(const lib::AppHandle& app, const std::string& session_id, const std::string& meeting_id, bool ended);
// The point as `registrar` builds it.
Ponto montar(const lib::AppHandle& app, const std::string& session_id, const std::string& meeting_id, bool ended);

// Marks the session's local row closed now.
void fechar(const lib::AppHandle& app, const std::string& session_id);

// The end of a session: its final point kept, then its local row closed (`fechar`), then the
// point sent. A kill in between leaves the row open (the next sweep ends it) or the point kept.
void encerrar(const lib::AppHandle& app, const std::string& session_id, const std::string& meeting_id);

// The start-up sweep: sends again the final points kept by an earlier run (and again after
// every sign-in from now on), then ends every open row and reports it ended.
void fechar_orfas(const lib::AppHandle& app);

// Sends every kept final point again, each from a background task.
void reenviar_pendentes(const lib::AppHandle& app);

// Sends one point; a final point (kept before it is sent) leaves the kept ones once the
// server accepted it.
boost::asio::awaitable<void> avisar_servidor(lib::AppHandle app, Ponto ponto);

} // namespace zel::sessions
