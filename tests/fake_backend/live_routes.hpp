#pragma once
// Live rooms of the fake backend: the join, heartbeats and the leave, invitations, the list
// of running rooms and the shared note's server copy. A room's state (title, classification;
// GET and PATCH of the room, the sweep) is the server's copy of rooms (`SyncServer`), which
// the join fills in.
//
//   auto live = fake::install_live_routes(*fake);      // every route, with a model of the rooms
//   live->set_heartbeat_ms(1500);                       // what joins answer from now on
//   live->joins();  live->beats(room_id);               // the bodies received, for assertions
//   auto room = live->socket(room_id);                  // the room's socket (fake_room.hpp)
//   live->server().room(room_id);                       // the room's state
//
// A join finds the room by `liveMeetingId`, then by `meetingKey`, then by `calendarEventId`,
// or opens a new one; the caller (the e-mail of its identity token) becomes a participant.
// Each room has one socket that relays note and presence messages between its connections,
// so two programs following one note see each other's updates. A beat from someone who is
// not a participant is refused with 403 "nao_participa"; an unknown room answers 404
// "sala_inexistente". The room's audio source is the first present participant who sends
// audio. Tests that need other answers script them (`FakeBackend::script`), which are served
// before the model.
#include "fake_backend.hpp"
#include "fake_room.hpp"
#include "sync_routes.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel::fake {

class LiveRooms {
public:
    struct Participant {
        std::string email;
        std::optional<std::string> name;
        bool present = true;
        bool can_capture = false;
        bool sends_audio = false;
        bool note_open = false;
        bool copilot = false;
    };
    struct Room {
        std::string id;
        std::optional<std::string> calendar_event_id;
        std::optional<std::string> meeting_key;
        std::string started_at;
        std::optional<Participant> started_by;
        std::vector<Participant> participants;
        std::vector<nlohmann::ordered_json> invited;
        std::vector<nlohmann::ordered_json> beats; // every beat body, leave beats included
        std::optional<std::string> note;           // the shared note's server copy
        std::shared_ptr<FakeRoom> socket;
    };

    LiveRooms(FakeBackend& fake, RoomScript script, std::shared_ptr<SyncServer> server);

    // The server's copy of rooms: their state.
    SyncServer& server() { return *server_; }

    // How the sockets of rooms opened from now on behave (refusing, another rate, …).
    void set_room_script(RoomScript script);
    // What joins answer as `heartbeatMs` (none: the key is left out).
    void set_heartbeat_ms(std::optional<std::int64_t> ms);
    // A running room that someone else opened (the standalone program's seed).
    std::string seed(std::string title, Participant by, std::optional<std::string> meeting_key = std::nullopt,
                      std::optional<std::string> calendar_event_id = std::nullopt);

    std::vector<nlohmann::ordered_json> joins() const;
    std::vector<nlohmann::ordered_json> beats(const std::string& room_id) const;
    std::optional<Room> room(const std::string& room_id) const;
    std::shared_ptr<FakeRoom> socket(const std::string& room_id) const;
    std::vector<std::string> room_ids() const;

private:
    friend struct LiveRoutes;
    FakeBackend& fake_;
    RoomScript script_;
    std::shared_ptr<SyncServer> server_;
    mutable std::mutex mutex_;
    std::vector<Room> rooms_;
    std::vector<nlohmann::ordered_json> joins_;
    std::optional<std::int64_t> heartbeat_ms_ = 5000;
};

// Installs the routes on `fake` (a later `install_live_routes` replaces them). Room sockets
// answer "ready" at 16 kHz and relay the shared note; `speech` also turns audio into segments.
// The rooms' state goes to `server` (made here, with its routes, when none is given).
std::shared_ptr<LiveRooms> install_live_routes(FakeBackend& fake, bool speech = false,
                                               std::shared_ptr<SyncServer> server = nullptr);

} // namespace zel::fake
