#pragma once
// Agreement of a local meeting with its live room: reading a room, pushing a change to it,
// writing enhanced notes with a version check, and bringing the local copy in line with
// what the room says (title, classification, hidden flag, enhanced notes).
#include "domain/result.hpp"
#include "lib/app_handle.hpp"
#include "sync/requests.hpp"
#include "sync/types.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zel::sync {

// Why a room change did not go through.
struct ErroDaSala {
    enum class Tipo {
        Falha,  // the change did not reach the server, or the server failed (`texto`: why)
        Recusa, // the server refused it (`texto`: its code)
    };
    Tipo tipo = Tipo::Falha;
    std::string texto;

    friend bool operator==(const ErroDaSala&, const ErroDaSala&) = default;
};

// Why enhanced notes were not written to the room.
struct FalhaDaMelhorada {
    enum class Tipo {
        Mudou,    // the room's notes changed since the caller's version: `texto` and `em_ms` are the room's
        SemCopia, // the room holds no copy of this meeting
        Recusado, // refused (`texto`: the code)
        SemRede,  // `texto`: why
    };
    Tipo tipo = Tipo::SemRede;
    std::string texto;
    std::int64_t em_ms = 0;

    friend bool operator==(const FalhaDaMelhorada&, const FalhaDaMelhorada&) = default;
};

[[noreturn]] void throw_exception_from_error(const ErroDaSala& e, const boost::source_location& loc);
[[noreturn]] void throw_exception_from_error(const FalhaDaMelhorada& e, const boost::source_location& loc);

// A pending change of one classification field.
struct Pendente {
    enum class Tipo { Nada, Limpar, Por };
    Tipo tipo = Tipo::Nada;
    std::string id; // for Por

    static Pendente nada() { return {}; }
    static Pendente limpar() { return {Tipo::Limpar, {}}; }
    static Pendente por(std::string id) { return {Tipo::Por, std::move(id)}; }
    friend bool operator==(const Pendente&, const Pendente&) = default;
};

// GET /live/meetings/{room}.
boost::asio::awaitable<Texto<EstadoDaSala>> estado_da_sala(lib::AppHandle app, std::string room);

// PATCH /live/meetings/{room} with a one-key change ("title", "projectId" or "meetingTypeId").
boost::asio::awaitable<zel::Result<EstadoDaSala, ErroDaSala>> mudar_sala(lib::AppHandle app, std::string room,
                                                                          lib::Json change);

// PUT /live/meetings/{room}/enhanced; the time the room now records for these notes. An edit
// names the version it was based on (`baseAtMs`: that time, or null for none); a new
// enhancement sends the text alone.
boost::asio::awaitable<zel::Result<std::int64_t, FalhaDaMelhorada>> gravar_melhorada(
    lib::AppHandle app, std::string room, std::string text, std::optional<std::int64_t> base_at_ms);
boost::asio::awaitable<zel::Result<std::int64_t, FalhaDaMelhorada>> gravar_melhorada(lib::AppHandle app,
                                                                                    std::string room,
                                                                                    std::string text);

// Brings the local meeting's title and classification in line with the room's state.
// Blocking (store calls): call it off the async workers.
void aplicar_estado(const lib::AppHandle& app, const std::string& meeting_id, const EstadoDaSala& estado);

// Takes the room's enhanced notes when they are newer; whether the local ones were replaced.
// Blocking.
bool aplicar_melhorada(const lib::AppHandle& app, const std::string& meeting_id, const EstadoDaSala& estado);

// Stores the pending changes in one transaction (a hidden classification turns every project,
// type or group change into a clear) and emits "meetings:changed". Blocking.
void espelhar_da_sala(const lib::AppHandle& app, const std::string& meeting_id, std::optional<std::string> titulo,
                      Pendente projeto, Pendente tipo, Pendente grupo);

enum class Mudanca { NaoEnviada, Aplicada };

// Sends a change of the meeting to its live room (PATCH /live/meetings/{room}) and brings the
// local copy in line with the room's answer; without a room nothing is sent. Fails with the
// room's refusal code ("recusado" when it gave none) or "sync_offline".
boost::asio::awaitable<zel::Result<Mudanca, std::string>> mudar_reuniao(lib::AppHandle app,
                                                                                  std::string meeting_id,
                                                                                  lib::Json change);

// Re-reads the meeting's room on a task of its own and applies its state; returns at once.
void reler_sala(const lib::AppHandle& app, const std::string& meeting_id);

} // namespace zel::sync
