#pragma once
// The room socket: one websocket per live room (a meeting being recorded or followed, or a
// board) that carries the recording's audio up and the room's messages both ways.
//
//   auto conn = co_await stt::connect_zel(join.url, join.token, /*audio=*/true);
//   if (!conn) log(conn.error().code());                 // "stt_bad_url", "stt_connect", "stt_handshake"
//   conn->audio.try_send(block);                          // PCM16 mono blocks at conn->sample_rate
//   co_await conn->text->send(R"({"type":"confirm"})");   // complete JSON messages
//   while (auto ev = co_await conn->events.receive()) …   // stt::SttEvent, in the room's order
//   conn->audio.reset();                                  // the last audio sender gone: asked close
//
// An asked close ends the event queue quietly; a connection the room or the network ended
// ends it with `SttEvent::Paused{"sala_caiu"}` as the last event.
//
// A follower that streams no audio opens `without_audio(url)` with audio false and keeps its
// audio sender for as long as it wants the socket. A socket opened with audio runs (its writer,
// its reader and the transport) on the runtime's audio lane, beside the recording's mixer and
// pump; a follower's runs on the runtime's workers.
//
// Addresses: wss:// only, except ws:// to the loopback host when loopback http is allowed
// (a development build run against a local backend, or a test). The token travels in the
// address, so an address is never logged: log lines carry its host only.
//
// The same connection type also comes from the alternative provider (`connect_assemblyai`);
// `connect` picks the provider this build was made with.
#include "domain/result.hpp"
#include "audio/block.hpp"
#include "lib/channel.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zel::stt {

inline constexpr std::size_t audio_queue_capacity = 64;
inline constexpr std::size_t text_queue_capacity = 64;
inline constexpr std::size_t event_queue_capacity = 128;

// Sample rates a recording can stream at: below 50 Hz a 20 ms frame would hold no sample;
// above 192 kHz no room or device works.
inline constexpr std::uint32_t min_sample_rate = 50;
inline constexpr std::uint32_t max_sample_rate = 192'000;

// ---- What the room says ----

struct SttEvent {
    struct Segment {
        std::string text;
        std::optional<std::string> speaker; // voice label (A, B, …)
        std::optional<std::string> speaker_name;
        std::optional<std::string> speaker_email;
        std::int64_t seq = 0;
        bool replay = false;
        friend bool operator==(const Segment&, const Segment&) = default;
    };
    struct Note {
        std::string update;
        friend bool operator==(const Note&, const Note&) = default;
    };
    struct NoteCompact {
        friend bool operator==(const NoteCompact&, const NoteCompact&) = default;
    };
    struct Presence {
        std::string state;
        friend bool operator==(const Presence&, const Presence&) = default;
    };
    // A rename or a reclassification of the meeting. The room's own classification values are
    // never taken from the notice: a reclassified meeting is read from the room again.
    struct Meeting {
        std::optional<std::string> title;
        bool reclassified = false; // `reclassified` true, or any classification key present
        friend bool operator==(const Meeting&, const Meeting&) = default;
    };
    struct Speaker {
        std::string person_id;
        std::string name;
        std::optional<std::string> label;
        friend bool operator==(const Speaker&, const Speaker&) = default;
    };
    struct Idle {
        bool asleep = false;
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Paused {
        std::string reason;
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Resumed {
        friend bool operator==(const Resumed&, const Resumed&) = default;
    };
    struct Confirm {
        std::uint64_t hours = 1;
        std::uint64_t deadline_s = 60;
        friend bool operator==(const Confirm&, const Confirm&) = default;
    };
    struct Confirmed {
        friend bool operator==(const Confirmed&, const Confirmed&) = default;
    };
    struct Recap {
        std::string data;
        friend bool operator==(const Recap&, const Recap&) = default;
    };
    struct RecapCheck {
        std::string text;
        bool done = false;
        friend bool operator==(const RecapCheck&, const RecapCheck&) = default;
    };
    // Only the alternative provider sends these two.
    struct Partial {
        std::string turn;
        std::string text;
        std::optional<std::string> speaker;
        friend bool operator==(const Partial&, const Partial&) = default;
    };
    struct Final {
        std::string turn;
        std::string text;
        std::optional<std::string> speaker;
        friend bool operator==(const Final&, const Final&) = default;
    };

    using Variant = std::variant<Segment, Note, NoteCompact, Presence, Meeting, Speaker, Idle, Paused, Resumed,
                                 Confirm, Confirmed, Recap, RecapCheck, Partial, Final>;
    Variant value;

    template <class E>
    const E* get() const {
        return std::get_if<E>(&value);
    }
    friend bool operator==(const SttEvent&, const SttEvent&) = default;
};

// ---- What the client says ----

// A message to the room, put on a connection's text queue as `message_text(…)`.
struct ClientMessage {
    // Keys in ascending byte order: "keyterms", "language", "maxSpeakers", "prompt", "type".
    struct Hints {
        std::vector<std::string> keyterms;
        std::optional<std::string> language;
        std::optional<std::uint8_t> max_speakers;
        std::optional<std::string> prompt;
    };
    struct Presence {
        std::string state; // the editor's presence update, base64
    };
    struct Note {
        std::string update; // an update of the shared note, base64
        bool snapshot = false;
    };
    struct MeetingTitle {
        std::string title;
    };
    struct MeetingReclassified {};
    struct Speaker {
        std::string person_id;
        std::optional<std::string> label; // none: the voice is released
        std::string name;
    };
    struct Recap {
        std::string data; // the recap as JSON text
    };
    struct RecapCheck {
        std::string text;
        bool done = false;
    };
    struct Confirm {};

    std::variant<Hints, Presence, Note, MeetingTitle, MeetingReclassified, Speaker, Recap, RecapCheck, Confirm> value;
};

// Compact JSON text: "type" first, then the fields in the order above (hints: sorted keys).
std::string message_text(const ClientMessage& message);
// The same message as a JSON value.
nlohmann::ordered_json message_json(const ClientMessage& message);

// The reason of the `Paused` event that ends a connection nobody asked to close.
inline constexpr std::string_view dropped_reason = "sala_caiu";

// ---- Connections ----

struct SttError {
    enum class Kind { BadUrl, Connect, Handshake, Provider };
    Kind kind = Kind::Connect;
    std::string provider; // the unknown provider name (Provider only)
    // Handshake only: the sample rate the room announced when no audio can be sent at it
    // (below `min_sample_rate` or above `max_sample_rate`); 0 when the room named none.
    std::uint32_t refused_rate = 0;

    std::string text() const; // Portuguese, for logs
    std::string_view code() const;
};

[[noreturn]] void throw_exception_from_error(const SttError& e, const boost::source_location& loc);

using AudioSender = audio::BlockSender;
using TextSender = lib::Sender<std::string>;
using EventReceiver = lib::Receiver<SttEvent>;

// An open connection; the caller owns it.
struct Connection {
    AudioSender audio;               // queue of 64 blocks
    std::optional<TextSender> text;  // queue of 64 message texts; absent for the alternative provider
    std::uint32_t sample_rate = 0;   // Hz; 0 only when no audio was asked and the room gave none
    EventReceiver events;            // queue of 128 events
};

using ConnectResult = zel::Result<Connection, SttError>;

// Opens a room socket. With audio, the room's "ready" must name a usable sample rate.
boost::asio::awaitable<ConnectResult> connect_zel(std::string url, std::string token, bool audio);

// Opens the alternative provider's streaming socket. `sample_rate` 0 streams at the rate the
// address names ("sample_rate" in its query), else at 16,000 Hz.
boost::asio::awaitable<ConnectResult> connect_assemblyai(std::string url, std::string token,
                                                         std::uint32_t sample_rate);

// The provider this build records with: "zel" (the room socket) unless built otherwise.
std::string_view provider();

struct ConnectionConfig {
    std::string provider; // "zel" or "assemblyai"
    std::string url;
    std::string token;
    std::uint32_t sample_rate = 0; // the alternative provider's rate; 0: the provider's own
};

// Connects a recording (with audio) through the named provider; any other name fails with
// `Provider` before a socket is opened.
boost::asio::awaitable<ConnectResult> connect(ConnectionConfig config);

// ---- Helpers ----

// `url` with `key=value` added to its query ("?" when it has none, else "&"); the value is
// percent-encoded.
std::string with_query(std::string_view url, std::string_view key, std::string_view value);
// The address of the room socket with its token.
std::string room_address(std::string_view url, std::string_view token);
// A follower's address: the room's with "audio=0" (before the token is added).
std::string without_audio(std::string_view url);

// Two bytes per sample, low byte first.
std::vector<std::uint8_t> to_le_bytes(std::span<const std::int16_t> samples);
void append_le_bytes(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& out);

// A diarization label: a non-empty string other than "PENDING" and "UNKNOWN", unchanged.
std::optional<std::string> label(const nlohmann::ordered_json* value);

// One room message (a text frame) as the reader turns it into an event; nothing for
// messages that make none. Logs as the reader does.
std::optional<SttEvent> read_room_message(std::string_view text);

// The rate of a "ready" message: present when `text` is a "ready" (0 when it names no usable
// rate), absent for anything else.
std::optional<std::uint32_t> read_ready(std::string_view text);

// One speaker run of a finished provider turn.
struct Run {
    std::string text;
    std::optional<std::string> speaker;
    friend bool operator==(const Run&, const Run&) = default;
};

std::vector<Run> speaker_runs(const nlohmann::ordered_json& turn, const std::string& transcript,
                              const std::optional<std::string>& fallback);

// The events of one provider message, and whether the connection ends with it (with the
// reason of its last `Paused`).
struct ProviderReading {
    std::vector<SttEvent> events;
    std::optional<std::string> end_reason;
};
ProviderReading read_provider_message(std::string_view text);

} // namespace zel::stt
