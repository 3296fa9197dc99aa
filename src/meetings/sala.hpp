#pragma once
// The requests the meeting catalogue makes to a meeting's live room and to the server's copy of
// a meeting: reading a room's state, changing a room, writing its enhanced notes, deleting a
// room and deleting the server's synced copy. Every id goes into the path as one encoded
// segment, and every request ends within its time-out: the interface polls presence every
// 10 s and costs every 15 s, so their time-outs are shorter than those periods and a hung
// server cannot pile requests up.
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zel::meetings {

// The time-outs of the catalogue's requests: a state object, made with these values on first
// use (tests register shorter ones).
struct RequestTimeouts {
    std::chrono::milliseconds presence{8'000}; // polled every 10 s
    std::chrono::milliseconds cost{12'000};    // polled every 15 s
    std::chrono::milliseconds write{30'000};
};
const RequestTimeouts& request_timeouts(const lib::AppHandle& app);

// The meeting's live room; a failed read counts as none (the meeting is then changed here only).
boost::asio::awaitable<std::optional<std::string>> room_of(lib::AppHandle app, std::string meeting_id);

// "503 Service Unavailable": a status with its reason phrase, for log texts.
std::string status_text(int status);

// A failed room request: refused by the server (`text` is its code, "recusado" when it gave
// none) or not answered usefully (`text` says why, for the log).
struct RoomFailure {
    bool refused = false;
    std::string text;
};

// GET of a route under "/api/v1" with the identity token: the 2xx body parsed (repeated keys
// kept, so records can refuse them), or why not.
boost::asio::awaitable<boost::system::result<lib::Json, std::string>> ask_json(lib::AppHandle app, std::string path,
                                                                              std::chrono::milliseconds timeout);

// PATCH "/live/meetings/{room}" with the change: the room's state as it answered.
boost::asio::awaitable<boost::system::result<lib::Json, RoomFailure>> mudar_sala(lib::AppHandle app, std::string room,
                                                                                lib::Json change);

// The outcome of writing a room's enhanced notes.
struct Gravada {
    std::int64_t at_ms = 0; // the room's new version
};
struct SemCopia {};
struct Recusado {
    std::string code;
};
struct SemRede {
    std::string message;
};
struct Mudou {
    std::string texto;   // the room's current text
    std::int64_t em_ms = 0; // and its version
};
using Melhorada = std::variant<Gravada, SemCopia, Recusado, SemRede, Mudou>;

// PUT "/live/meetings/{room}/enhanced" {"text", "baseAtMs"}: the edit is taken only when the
// room's version is still `base_at_ms`.
boost::asio::awaitable<Melhorada> gravar_melhorada(lib::AppHandle app, std::string room, std::string text,
                                                  std::optional<std::int64_t> base_at_ms);

// DELETE "/meetings/sync?id=…": the server's synced copy of the meeting goes, and the meeting
// leaves the local upload queue. Fails with the text for the log.
boost::asio::awaitable<boost::system::result<void, std::string>> apagar_copia(lib::AppHandle app,
                                                                             std::string meeting_id);

// Invites the meeting's present attendees into its room, after the room took a change that
// alters who attends. The attendance list and the room invitation belong to the live rooms;
// until they are built this asks nothing.
boost::asio::awaitable<void> chamar_presentes(lib::AppHandle app, std::string meeting_id);

} // namespace zel::meetings
