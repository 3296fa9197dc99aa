#pragma once
// The live recording: the one recording slot of the process, its start and its stop.
//
//   auto state = co_await transcription::start(app, meeting_id, language);   // replaces a running one
//   if (!state) … state.error().code();                    // "live_room", "no_input", …
//   transcription::stop(app);                               // always answers the idle state
//
// A start joins the meeting's live room, connects the room socket (three attempts), registers
// the heartbeat interest, sends the hints through the bridge, starts the mixer and the capture
// channels, the room event forwarder and the session upkeep, and publishes the new state.
#include "audio/error.hpp"
#include "domain/json/describe.hpp"
#include "domain/result.hpp"
#include "lib/app_handle.hpp"
#include "stt/stt.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace zel::transcription {

// The recording as the interface and the other modules see it ("transcription:state").
struct LiveState {
    bool recording = false;
    std::optional<std::string> meeting_id;
    std::optional<std::int64_t> clock_origin_ms;
    bool system_audio = false;

    friend bool operator==(const LiveState&, const LiveState&) = default;
};
constexpr auto describe(json::Tag<LiveState>) {
    using S = LiveState;
    return json::record<S>("TranscriptionState", json::required("recording", &S::recording),
                           json::optional("meetingId", &S::meeting_id),
                           json::optional("clockOriginMs", &S::clock_origin_ms),
                           json::required("systemAudio", &S::system_audio));
}

// Why a recording did not start.
struct LiveError {
    struct Locked {};
    struct Room {};
    struct Rate { std::uint32_t rate = 0; }; // the room announced a rate no frame can be made at
    std::variant<Locked, Room, audio::AudioError, Rate> why;

    std::string_view code() const;
    std::string text() const; // never holds the room's address or token
};

struct LiveRecording; // what a running recording holds (recording.cpp)

// The slot. Its lock is held only to look, take or put, never across a wait; a recording is
// dropped while it is held, so `Live` is always taken before the live-room registries.
class Live {
public:
    Live();
    ~Live();
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;

    LiveState state() const;
    // A clone of the running recording's note sender (messages reach the room socket, also
    // after a reconnection).
    std::optional<stt::TextSender> note_sender() const;
    // Whether recording number `number` of that meeting is the one in the slot.
    bool is_recording(const std::string& meeting_id, std::uint64_t number) const;

    // Takes the recording out and drops it under the lock; its meeting id when there was one.
    std::optional<std::string> drop();
    // Puts a new recording in, dropping one that is there (under the lock).
    void put(std::unique_ptr<LiveRecording> recording);

private:
    mutable std::mutex mutex_;
    std::unique_ptr<LiveRecording> slot_;
};

// The next recording number (lock-free).
std::uint64_t next_recording_number();

// The idle state.
LiveState idle_state();

boost::asio::awaitable<zel::Result<LiveState, LiveError>> start(lib::AppHandle app, std::string meeting_id,
                                                                std::optional<std::string> language);
// Stops the recording (if any) and always publishes and answers the idle state.
LiveState stop(const lib::AppHandle& app);

// Starts a task whose whole body is one `stop` (the forwarder never stops inside itself).
void spawn_stop(const lib::AppHandle& app);

// Whether that recording still runs (the forwarder asks on every event).
bool is_recording(const lib::AppHandle& app, const std::string& meeting_id, std::uint64_t number);

} // namespace zel::transcription
