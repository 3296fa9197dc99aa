#pragma once
// The copilot: while a meeting is recorded, it gathers the finished turns of the live room and,
// when enough was said (ten words) or a turn sounds like a question or a promise, runs a round:
// one request to the backend's AI about the new turns, whose tips are stored with the meeting,
// sent to every window ("copilot:tip") and remembered so later rounds do not repeat them.
//
//   copilot::start(app, "m1");             // the recording began: bound, off
//   copilot::set(app, true);               // the user's switch
//   copilot::hear(app, "m1", "A", 1200, "Tudo certo?");   // a round starts on its own task
//   copilot::stop(app);                    // the recording ended: unbound
//
// One lock guards the state; it is never held across a network call, a store call or an event.
// Each binding has a generation: a round touches only the state it started under, so a round
// that outlives its recording leaves the next one alone (its tips are still stored and sent).
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::copilot {

// One finished turn: the room's voice mark ("A", "AB"; may be empty), the text as received and
// the time from the recording's clock origin.
struct Turn {
    std::string label;
    std::string text;
    std::int64_t at_ms = 0;
    friend bool operator==(const Turn&, const Turn&) = default;
};

// What the interface sees.
struct Status {
    std::optional<std::string> meeting_id;
    bool on = false;
    bool capped = false;
    friend bool operator==(const Status&, const Status&) = default;
};
constexpr auto describe(json::Tag<Status>) {
    return json::record<Status>("CopilotState", json::optional("meetingId", &Status::meeting_id),
                                json::required("on", &Status::on), json::required("capped", &Status::capped));
}

inline constexpr std::size_t recent_size = 14;
inline constexpr std::size_t given_sent = 12;
inline constexpr std::size_t memory_size = 30;
inline constexpr std::size_t words_for_round = 10;

// The state of one binding (one recording), from `start` to `stop`.
struct Bound {
    std::uint64_t generation = 0;
    std::string meeting_id;
    std::vector<Turn> window;
    std::deque<Turn> recent;
    std::vector<std::string> given;
    std::deque<std::string> memory;
    bool on = false;
    bool running = false;
    bool capped = false;
};

// The process-wide state, registered with the application.
class Copilot {
public:
    std::mutex mutex;
    std::optional<Bound> bound;
    std::uint64_t generations = 0;
};

void start(const lib::AppHandle& app, const std::string& meeting_id);
void stop(const lib::AppHandle& app);
void set(const lib::AppHandle& app, bool on);
Status state(const lib::AppHandle& app);
void hear(const lib::AppHandle& app, const std::string& meeting_id, const std::string& label, std::int64_t at_ms,
          const std::string& text);
// True for a trimmed text ending in "?" or one that, lower-cased, holds a phrase of a promise
// ("depois eu", "te mando", …).
bool is_trigger(std::string_view text);
void remember(const lib::AppHandle& app, const std::string& answer);
// The server refused a round for the spending cap: off and capped until the next recording.
// With a generation, only when the bound state is still that one.
void switch_off_at_cap(const lib::AppHandle& app, std::optional<std::uint64_t> generation = std::nullopt);

// ---- the round ----

using VoiceNames = std::map<std::string, std::string, std::less<>>;

// A round for the meeting, under the binding of `generation`; it clears `running` however it ends.
boost::asio::awaitable<void> run_round(lib::AppHandle app, std::string meeting_id, std::uint64_t generation);
// Parses a reply and delivers its tips (stored, sent, added to `given` of the binding
// `generation`, or of whatever binding there is without one). Returns how many.
std::size_t deliver_tips(const lib::AppHandle& app, const std::string& meeting_id, std::string_view reply,
                         std::optional<std::uint64_t> generation = std::nullopt);
// "[MM:SS] WHO: text".
std::string turn_line(const Turn& turn, const VoiceNames& names);
// The list of who speaks, with its heading and closing sentence; none without a label.
std::optional<std::string> who_speaks(const std::deque<Turn>& recent, const VoiceNames& names);
// The copilot prompt of the meeting's own type, trimmed; empty when there is none.
std::string observation_prompt(storage::Store& store, const std::string& meeting_id);
// More than 280 characters become the first 280 and "…".
std::string clip(std::string_view text);

} // namespace zel::copilot
