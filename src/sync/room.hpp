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
struct RoomError {
    enum class Kind {
        Failure,  // the change did not reach the server, or the server failed (`texto`: why)
        Refusal, // the server refused it (`texto`: its code)
    };
    Kind kind = Kind::Failure;
    std::string text;

    friend bool operator==(const RoomError&, const RoomError&) = default;
};

// Why enhanced notes were not written to the room.
struct EnhancedFailure {
    enum class Kind {
        Changed,    // the room's notes changed since the caller's version: `texto` and `at_ms` are the room's
        NoCopy, // the room holds no copy of this meeting
        Refused, // refused (`texto`: the code)
        NoNetwork,  // `texto`: why
    };
    Kind kind = Kind::NoNetwork;
    std::string text;
    std::int64_t at_ms = 0;

    friend bool operator==(const EnhancedFailure&, const EnhancedFailure&) = default;
};

[[noreturn]] void throw_exception_from_error(const RoomError& e, const boost::source_location& loc);
[[noreturn]] void throw_exception_from_error(const EnhancedFailure& e, const boost::source_location& loc);

// A pending change of one classification field.
struct Pending {
    enum class Kind { Nothing, Clear, SetTo };
    Kind kind = Kind::Nothing;
    std::string id; // for SetTo

    static Pending nothing() { return {}; }
    static Pending clear() { return {Kind::Clear, {}}; }
    static Pending set_to(std::string id) { return {Kind::SetTo, std::move(id)}; }
    friend bool operator==(const Pending&, const Pending&) = default;
};

// GET /live/meetings/{room}.
boost::asio::awaitable<TextResult<RoomState>> room_state(lib::AppHandle app, std::string room);

// PATCH /live/meetings/{room} with a one-key change ("title", "projectId" or "meetingTypeId").
boost::asio::awaitable<zel::Result<RoomState, RoomError>> change_room(lib::AppHandle app, std::string room,
                                                                          lib::Json change);

// PUT /live/meetings/{room}/enhanced; the time the room now records for these notes. An edit
// names the version it was based on (`baseAtMs`: that time, or null for none); a new
// enhancement sends the text alone.
boost::asio::awaitable<zel::Result<std::int64_t, EnhancedFailure>> write_enhanced(
    lib::AppHandle app, std::string room, std::string text, std::optional<std::int64_t> base_at_ms);
boost::asio::awaitable<zel::Result<std::int64_t, EnhancedFailure>> write_enhanced(lib::AppHandle app,
                                                                                    std::string room,
                                                                                    std::string text);

// Brings the local meeting's title and classification in line with the room's state.
// Blocking (store calls): call it off the async workers.
void apply_state(const lib::AppHandle& app, const std::string& meeting_id, const RoomState& state);

// Takes the room's enhanced notes when they are newer; whether the local ones were replaced.
// Blocking.
bool apply_enhanced(const lib::AppHandle& app, const std::string& meeting_id, const RoomState& state);

// Stores the pending changes in one transaction (a hidden classification turns every project,
// type or group change into a clear) and emits "meetings:changed". Blocking.
void mirror_room(const lib::AppHandle& app, const std::string& meeting_id, std::optional<std::string> title,
                      Pending project, Pending kind, Pending group);

enum class Change { NotSent, Applied };

// Sends a change of the meeting to its live room (PATCH /live/meetings/{room}) and brings the
// local copy in line with the room's answer; without a room nothing is sent. Fails with the
// room's refusal code ("recusado" when it gave none) or "sync_offline".
boost::asio::awaitable<zel::Result<Change, std::string>> change_meeting(lib::AppHandle app,
                                                                                  std::string meeting_id,
                                                                                  lib::Json change);

// Re-reads the meeting's room on a task of its own and applies its state; returns at once.
void reread_room(const lib::AppHandle& app, const std::string& meeting_id);

} // namespace zel::sync
