#pragma once
// Agreement of a local meeting with its live room: reading and changing the room on the
// server, and applying the room's state to the local copy (the sync module's room operations,
// kept here until it brings its own). The meeting commands push a
// change of project or type here first; the shared note's listener mirrors the room's
// notices through `espelhar_da_sala` and `reler_sala`.
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zel::meetings {

// A room's state as the server reports it (every key optional; null reads as absent).
struct EstadoDaSala {
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> group_id;
    std::optional<bool> classification_hidden;
    std::optional<std::string> classified_at; // only whether it was given counts
    std::optional<std::string> enhanced_notes;
    std::optional<std::int64_t> enhanced_at_ms;
};
constexpr auto describe(json::Tag<EstadoDaSala>) {
    using E = EstadoDaSala;
    return json::record<E>("EstadoDaSala", json::optional("title", &E::title), json::optional("projectId", &E::project_id),
                           json::optional("meetingTypeId", &E::meeting_type_id),
                           json::optional("groupId", &E::group_id),
                           json::optional("classificationHidden", &E::classification_hidden),
                           json::optional("classifiedAt", &E::classified_at),
                           json::optional("enhancedNotes", &E::enhanced_notes),
                           json::optional("enhancedAtMs", &E::enhanced_at_ms));
}

// Why a room change did not happen: it did not reach the server (`Falha`, a log text) or
// the server refused it (`Recusa`, the server's code, "recusado" when it gave none).
struct ErroDaSala {
    enum class Kind { Falha, Recusa };
    Kind kind = Kind::Falha;
    std::string text;
};

// One pending change of a classification field: none, clear, or set to an id.
using Troca = std::optional<std::optional<std::string>>;

// GET "/live/meetings/{room}": the room's state, or a log text.
boost::asio::awaitable<boost::system::result<EstadoDaSala, std::string>> estado_da_sala(lib::AppHandle app,
                                                                                        std::string room_id);

// PATCH "/live/meetings/{room}" with `change` (a JSON object text's value).
boost::asio::awaitable<boost::system::result<EstadoDaSala, ErroDaSala>> mudar_sala(lib::AppHandle app,
                                                                                   std::string room_id,
                                                                                   lib::Json change);

// Brings the local meeting's title and classification in line with the room (blocking: run
// it off the asynchronous workers). Emits "meetings:changed" when something changed.
void aplicar_estado(const lib::AppHandle& app, const std::string& meeting_id, const EstadoDaSala& estado);

// Stores the pending changes (a hidden classification turns every set into a clear), then
// emits "meetings:changed". Blocking.
void espelhar_da_sala(const lib::AppHandle& app, const std::string& meeting_id,
                      const std::optional<std::string>& title, const Troca& project, const Troca& type,
                      const Troca& group);

// Re-reads the meeting's room in a task of its own and applies it; returns at once.
void reler_sala(const lib::AppHandle& app, std::string meeting_id);

// The room's state read from a reply body; the reader's refusal text otherwise.
boost::system::result<EstadoDaSala, std::string> ler_estado(std::string_view body);

} // namespace zel::meetings
