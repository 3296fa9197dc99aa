#pragma once
// Chat dictation: the microphone streamed to the dictation service over a websocket of its
// own, the recognised turns sent to the interface as "chat:dictation" events. One dictation
// at a time in the whole program.
//
//   start: credential (POST /chat/dictation) → socket → "ready" with its rate → microphone
//          at that rate → two tasks: the audio sender (frames of about 100 ms, then
//          {"type":"stop"}) and the turn reader (turns, then the end).
//   stop:  the microphone stops and the sender sends {"type":"stop"}; the dictation stays
//          open until the service closes and the reader has sent the end. A service that
//          does not close within `stop_timeout` (silent, or still sending turns) has its
//          socket closed by us: the dictation ends as stopped.
#include "audio/capture.hpp"
#include "domain/json/describe.hpp"
#include "domain/json/strict.hpp"
#include "lib/channel.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zel::dictation {

// Time limits of a start: the credential request, the connection, and the wait for "ready".
inline constexpr std::chrono::seconds credential_timeout{10};
inline constexpr std::chrono::seconds connect_timeout{12};
inline constexpr std::chrono::seconds ready_timeout{12};
// How long the service has to close after the stop before we close the socket ourselves.
inline constexpr std::chrono::seconds stop_timeout{5};
inline constexpr std::size_t audio_queue_capacity = 64;
inline constexpr float mic_gain = 2.2f;
// The highest rate a "ready" may ask for: above it no device or resampler works.
inline constexpr std::uint64_t max_sample_rate = 192'000;

// The backend's answer to the credential request.
struct Credential {
    std::string url;
    std::string token; // never logged
};
constexpr auto describe(json::Tag<Credential>) {
    return json::record<Credential>("Credencial", json::required("url", &Credential::url),
                                    json::required("token", &Credential::token));
}

// One recognised turn.
struct Turn {
    std::optional<std::int64_t> turn;
    std::string text;
    bool final = false;
    friend bool operator==(const Turn&, const Turn&) = default;
};

// The payload of "chat:dictation", tagged by "kind".
struct DictationEvent {
    static constexpr std::string_view ts_name = "DictationEvent";
    static constexpr std::string_view ts_form =
        "{ kind: \"turn\"; turn: number | null; text: string; final: boolean } | { kind: \"end\"; reason: string } | "
        "{ kind: \"error\"; code: string }";

    struct End {
        std::string reason;
        friend bool operator==(const End&, const End&) = default;
    };
    struct Error {
        std::string code;
        friend bool operator==(const Error&, const Error&) = default;
    };
    std::variant<Turn, End, Error> value;
    friend bool operator==(const DictationEvent&, const DictationEvent&) = default;
};
json::Value write_json(const DictationEvent& event);

// ---- The wire ----

// "en" for a language that begins with "en", "pt" for any other.
std::string language(std::string_view lang);
// The socket address: the credential's url with the token and the language added to its
// query, each percent-encoded.
std::string address(std::string_view url, std::string_view token, std::string_view lang);
// The rate of a "ready" message: nothing for a message that is not one; zero for a "ready"
// whose rate is missing or unusable.
std::optional<std::uint32_t> ready(std::string_view text);
// A "turn" message read, or nothing.
std::optional<Turn> turn(std::string_view text);
// The interface code of a closing reason that is not a normal end.
std::string_view end_code(std::string_view reason);
// Whether a closing reason is a normal end ("silencio", "tempo", "stop", "saiu").
bool normal_end(std::string_view reason);
// The event of a session that ended with `reason`.
DictationEvent end_event(std::string_view reason);
std::vector<std::uint8_t> le_bytes(std::span<const std::int16_t> samples);
// Samples per frame: a tenth of a second at `rate`, at least 1.
std::size_t batch_size(std::uint32_t rate);

inline constexpr std::string_view stop_message = R"({"type":"stop"})";

// ---- The state ----

// The open dictation: running while `parar` is present, stopping after.
struct Open {
    std::optional<lib::Sender<bool>> stop;
    std::uint64_t id = 0;
    std::optional<audio::Capture> capture;
};

// Shared by the commands and the turn reader of each dictation.
struct State {
    std::mutex mutex;
    std::optional<Open> open;
    // A start between its busy check and its registration: a second start is refused.
    bool starting = false;
    std::atomic<std::uint64_t> next{1};
};

// The long-lived state object of the application.
class Dictation {
public:
    Dictation() : state_(std::make_shared<State>()) {}
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

} // namespace zel::dictation
