#pragma once
// Live rooms of the fake backend: room websockets served on the backend's own port.
//
//   auto room = fake.open_room();                      // ready at 16 kHz, every frame recorded
//   auto conn = co_await stt::connect_zel(room->url(), room->token(), true);
//   room->send(R"({"type":"segment","text":"oi","seq":1})");   // any room message, any time
//   room->wait_for([&] { return room->binary_count() >= 3; });
//   room->drop();                                      // cut the socket, no close frame
//   room->close(4000, "fim");                          // or close it with a code and reason
//
// Scripting (`RoomScript`, also changeable with `set_script` for the next connections):
// refuse the upgrade with a status, send "ready" late, never, or with any text; send messages
// before it; keep the bytes of audio frames; answer speech with transcript segments.
//
// Every upgrade request is logged (`upgrades()`, also the refused ones); an upgrade without
// the room's token in its query is refused with 401. Every frame the client sends is kept
// (`frames()`): text frames with their parsed JSON, binary frames with their size (and bytes
// when asked). A socket that never says "ready" is a stand-in for the alternative provider.
//
// Relay mode (`RoomScript::relay`): note and presence messages pass between the connections of
// one room, as the backend passes them between the participants of a shared note. With
// `compact_on_join` a new connection makes the room send "note_compact" to the others.
//
// Speech mode (`SpeechSegments`): a burst of audio frames whose peak reaches the threshold,
// followed by 600 ms of quieter audio (counted in samples at the "ready" rate), becomes one
// "segment" message whose text is the next phrase of the list; silence gives nothing.
#include "fake_backend.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::fake {

// {"type":"ready","sampleRate":rate}
std::string ready_message(std::uint32_t rate);

// The phrases that speech turns into, in order, then again from the first.
std::vector<std::string> default_phrases();

struct SpeechSegments {
    std::vector<std::string> phrases = default_phrases();
    int threshold = 1000; // peak sample (of 32,767) that counts as speech
    std::chrono::milliseconds quiet{600};
    std::string speaker = "A";
};

struct RoomScript {
    bool accept = true;
    int refuse_status = 403;
    std::optional<std::string> ready = ready_message(16'000); // none: never sent
    std::chrono::milliseconds ready_delay{0};                // real time, after the upgrade
    std::vector<std::string> before_ready;
    bool keep_audio = false;
    std::optional<SpeechSegments> speech;
    // Relay the shared note: a "note" or "presence" message from one connection goes to the
    // room's other connections (as {"type":"note","update"} / {"type":"presence","state"}).
    bool relay = false;
    // A new connection makes the room ask its other connections for the whole document.
    bool compact_on_join = false;
};

struct RoomFrame {
    std::size_t connection = 0; // 1 for the room's first connection, …
    bool binary = false;
    std::string text;
    nlohmann::ordered_json json; // the text parsed; null when it is not JSON
    std::size_t size = 0;        // bytes
    std::string audio;           // binary frames' bytes, when kept
};

class FakeRoom {
public:
    struct Impl;
    explicit FakeRoom(std::unique_ptr<Impl> impl);
    ~FakeRoom();
    FakeRoom(const FakeRoom&) = delete;
    FakeRoom& operator=(const FakeRoom&) = delete;

    const std::string& id() const;
    const std::string& url() const;   // ws://127.0.0.1:<port>/rooms/<id>/socket[?query]
    const std::string& token() const;

    void set_script(RoomScript script);
    RoomScript script() const;

    // To every open connection.
    void send(std::string message);
    void send_binary(std::string bytes);
    void drop();
    // Code 0: a close frame without a status code (and so without a reason).
    void close(std::uint16_t code, std::string reason);

    std::vector<RoomFrame> frames() const;
    std::vector<nlohmann::ordered_json> messages() const; // the text frames' JSON, in order
    std::size_t binary_count() const;
    std::size_t binary_bytes() const;
    std::vector<Request> upgrades() const;
    std::size_t connections() const;      // upgrades accepted
    std::size_t open_connections() const;
    std::size_t client_closes() const;    // connections the client ended with a close frame
    std::size_t segments_sent() const;    // segments the speech mode has written to a socket (every connection)

    // Polls `condition` until it holds or `limit` (real time, a guard against a hang:
    // support/hang_limit.hpp) passes.
    bool wait_for(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zel::fake
