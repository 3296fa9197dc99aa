#pragma once
// Taking part in a meeting's live room on the backend: the join, the heartbeat shared by every
// interest of this machine in a room, the rooms whose audio this machine sends, stopping a
// recording that lost its room, and inviting people in.
//
//   auto joined = co_await live::join_room(app, meeting_id, live::JoinMode::Recording);
//   if (!joined) …                                        // no room: go on alone
//   auto conn = co_await stt::connect_zel(joined->audio_url, joined->audio_token, true);
//   auto interest = live::register_interest(app, *joined, live::Role::Recording, meeting_id);
//   …                                                     // dropping `interest` releases the interest;
//   live::audio_left(app, meeting_id);                    // the room is left 3 s after the last one
//
// State objects (registered at start-up): `JoinGate` (one join at a time in the whole
// process), `Rooms` (the rooms this machine takes part in) and `AudioRooms` (the rooms whose
// audio this machine sends, by meeting).
#include "lib/app_handle.hpp"
#include "lib/channel.hpp"
#include "lib/semaphore.hpp"
#include "live/types.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::live {

// ---- the join ----

enum class JoinMode {
    Recording, // a recording here streams the meeting's audio into the room
    NoteOnly,  // this machine only follows the room's shared note
};

// One join at a time in the whole process; a join holds the permit from its first step to
// its last, its request included (which has a time-out, so a hung backend cannot hold it).
class JoinGate {
public:
    explicit JoinGate(std::chrono::milliseconds request_limit = std::chrono::seconds(15))
        : request_limit_(request_limit) {}
    lib::Semaphore& permit() { return permit_; }
    std::chrono::milliseconds request_limit() const { return request_limit_; }

private:
    lib::Semaphore permit_{1};
    std::chrono::milliseconds request_limit_;
};

// Joins the meeting's room on the backend: stores the room id on the meeting, starts its
// upload, and answers the room handle; nothing when the room cannot be had (the caller goes
// on without it).
boost::asio::awaitable<std::optional<JoinedRoom>> join_room(lib::AppHandle app, std::string meeting_id, JoinMode mode);

// The heartbeat interval a join reply asks for: at least 1 s; 5 s when it names none.
std::chrono::milliseconds beat_interval_of(std::optional<std::uint64_t> heartbeat_ms);

// ---- the rooms whose audio this machine sends ----

class AudioRooms {
public:
    void put(const std::string& meeting_id, const std::string& room_id);
    void remove(const std::string& meeting_id);
    std::optional<std::string> room_of(const std::string& meeting_id) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> rooms_;
};

void audio_left(const lib::AppHandle& app, const std::string& meeting_id);
std::optional<std::string> audio_room_of(const lib::AppHandle& app, const std::string& meeting_id);

// ---- interests and the heartbeat ----

enum class Role { Recording, Note };

// A wake signal: a wake given while nobody waits is remembered (at most one).
struct WakeSignal {
    WakeSignal();
    void wake() { (void)tx.try_send(char{}); }
    lib::Sender<char> tx;
    lib::Receiver<char> rx;
};

struct RoomRecord {
    std::optional<lib::Sender<char>> stop; // the loop's stop: sending or dropping it makes the loop leave
    std::shared_ptr<WakeSignal> wake_signal = std::make_shared<WakeSignal>();
    std::uint64_t recording_interests = 0;
    std::uint64_t note_interests = 0;
    std::uint64_t generation = 0;
    bool loop_alive = false;

    // The room's loop ended by itself (the caller holds the `Rooms` lock).
    static void loop_ended(std::map<std::string, RoomRecord>& rooms, const std::string& room);
};

class Rooms {
public:
    struct View {
        std::uint64_t recording_interests = 0;
        std::uint64_t note_interests = 0;
        std::uint64_t generation = 0;
        bool loop_alive = false;
        bool has_stop = false;
    };
    // A copy of a room's record (tests and logs).
    std::optional<View> view(const std::string& room) const;

    // Whether the shared-note screen of a meeting is open (the beats' `noteOpen`): the note
    // module, a floor above, says so at its setup step. Without it: never.
    using NoteScreenOpen = bool (*)(const lib::AppHandle& app, const std::string& meeting_id);
    void set_note_screen_open(NoteScreenOpen fn);
    bool note_screen_open(const lib::AppHandle& app, const std::string& meeting_id) const;

    // The heartbeat loops still running, their leave beat included; a loop is counted out once
    // it holds nothing of the application any more.
    std::size_t loops_running() const;

    mutable std::mutex mutex;
    std::map<std::string, RoomRecord> records; // under `mutex`, for a lookup or an update only
    std::size_t loops = 0;                     // under `mutex`: loops started and not yet ended

private:
    NoteScreenOpen note_screen_open_ = nullptr; // under `mutex`
};

// One interest in a room; dropping it releases the interest.
class RoomInterest {
public:
    RoomInterest() = default;
    RoomInterest(lib::AppHandle app, std::string room, Role role);
    RoomInterest(RoomInterest&& other) noexcept;
    RoomInterest& operator=(RoomInterest&& other) noexcept;
    RoomInterest(const RoomInterest&) = delete;
    RoomInterest& operator=(const RoomInterest&) = delete;
    ~RoomInterest();

    void release();
    const std::string& room() const { return room_; }
    Role role() const { return role_; }
    explicit operator bool() const { return app_.has_value(); }

private:
    std::optional<lib::AppHandle> app_;
    std::string room_;
    Role role_ = Role::Note;
};

// Registers one interest in the room; the room's loop starts when none runs. Never waits.
RoomInterest register_interest(const lib::AppHandle& app, const JoinedRoom& joined, Role role,
                               const std::string& meeting_id);

// The heartbeat loop of one room (only `register_interest` starts it).
boost::asio::awaitable<void> heartbeat_loop(lib::AppHandle handle, JoinedRoom joined, std::string meeting_id,
                                            lib::Receiver<char> stop, std::shared_ptr<WakeSignal> wake_signal);

// Stops the recording of that meeting, if it is the one running, and tells the interface
// that it lost its room.
void stop_recording_without_room(const lib::AppHandle& app, const std::string& meeting_id);

// ---- people ----

// Invites people (e-mail and name) into the meeting's room: only those of the organisation's
// domain; nothing without a room. Reports nothing back (failures are log lines).
boost::asio::awaitable<void> invite(lib::AppHandle app, std::string meeting_id, std::vector<LivePerson> people);

// Invites the meeting's present attendees (with an e-mail of the organisation) into its room.
boost::asio::awaitable<void> invite_present_attendees(lib::AppHandle app, storage::Store& store,
                                                      std::string meeting_id);

// The rooms running on the backend for the signed-in user; empty on any failure.
boost::asio::awaitable<std::vector<RunningRoom>> running_rooms(lib::AppHandle app);

} // namespace zel::live
