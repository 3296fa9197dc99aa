#pragma once
// The shared note of a meeting, on the core's side: following the meeting's room without
// recording it (the note-only join, a socket without audio, the heartbeat interest and the
// listener that turns the room's messages into events and stored segments), which note is
// followed and which note screen is open, and the server copy of the note.
//
//   auto room = co_await shared_note::follow_note(app, meeting_id);   // the room id, or nothing
//   shared_note::stop_following(app);                                  // stop following
#include "lib/app_handle.hpp"
#include "lib/semaphore.hpp"
#include "live/live.hpp"
#include "meetings/base/open_rooms.hpp"
#include "stt/stt.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zel::shared_note {

// The note followed without recording. Dropping it releases the heartbeat interest, closes
// the socket (its outgoing channels go) and leaves the listener to end by itself.
struct NoteFollow {
    live::RoomInterest interest;
    std::string meeting_id;
    std::string room;
    stt::AudioSender audio; // never sent on; held for as long as the socket is wanted
    std::optional<stt::TextSender> text;
    meetings::OpenRooms::Entry channel; // the second handle, through which room messages go
    std::uint64_t id = 0;               // this follow's identity
};

class FollowState {
public:
    std::optional<std::string> meeting_id() const;
    std::optional<std::string> room() const;

    // Held by a whole `watch_shared_note`, so two never join at the same time.
    lib::Semaphore& watch_lock() { return watch_; }

    std::uint64_t next_id();
    // Stores a follow; answers the one it replaced.
    std::unique_ptr<NoteFollow> replace(std::unique_ptr<NoteFollow> follow);
    std::unique_ptr<NoteFollow> take();
    // Takes the follow out only when it is still the one with that identity.
    std::unique_ptr<NoteFollow> take_if(std::uint64_t id);
    // Ends the follow when it follows that meeting (the meeting was removed here); whether it did.
    bool drop_meeting(const std::string& meeting_id);

private:
    mutable std::mutex mutex_;
    std::unique_ptr<NoteFollow> current_;
    std::uint64_t ids_ = 0;
    lib::Semaphore watch_{1};
};

// The meeting whose shared-note screen is open in the interface.
class OpenNoteScreen {
public:
    void opened(const std::string& meeting_id);
    void closed(const std::string& meeting_id);
    bool is_open(const std::string& meeting_id) const;

private:
    mutable std::mutex mutex_;
    std::optional<std::string> meeting_;
};

void screen_opened(const lib::AppHandle& app, const std::string& meeting_id);
void screen_closed(const lib::AppHandle& app, const std::string& meeting_id);
bool note_screen_open(const lib::AppHandle& app, const std::string& meeting_id);

// Follows the meeting's room for its note; the room id, or nothing when the note stays on
// this machine. A meeting recorded here answers the recording's room and opens nothing.
boost::asio::awaitable<std::optional<std::string>> follow_note(lib::AppHandle app, std::string meeting_id);

// Stops following (nothing happens when no note is followed).
void stop_following(const lib::AppHandle& app);

// Starts the listener of a follow: the room's events until its socket ends.
void listen_to_room(const lib::AppHandle& app, std::string meeting_id, stt::EventReceiver events, std::uint64_t follow_id);

// The server copy: whether the server answered readably, and its update.
struct ServerCopy {
    bool answered = false;
    std::optional<std::string> update;
};
boost::asio::awaitable<ServerCopy> download(lib::AppHandle app, std::string room);
// Saves `update`; the text the server holds (its reply's update, or the sent one when the
// reply named none), or nothing when it was not saved.
boost::asio::awaitable<std::optional<std::string>> save(lib::AppHandle app, std::string room, std::string update);

} // namespace zel::shared_note
