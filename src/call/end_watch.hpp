#pragma once
// Call end and the still-going question: while a meeting is recorded, the user is asked
// whether it still goes on when the call application lets the microphone go ("call"), when
// the room says nobody spoke for long ("silencio") or when the room asks for a confirmation
// after hours of recording ("hora"). The question ("recording:question") carries a deadline;
// keep sends {"type":"confirm"} to the room, stop (or no answer by the deadline) stops the
// transcription. A question is withdrawn when its reason goes away.
//
//   call::end_watch::start(app, meeting_id);          // the recording started
//   call::end_watch::stop(app);                       // the recording stops
//   call::end_watch::room_asked(app, hours, seconds); // the room's "confirm"
//   call::end_watch::room_confirmed(app);             // the room's "confirmed"
//   call::end_watch::room_idle(app, asleep);          // the room's "idle"
#include "call/microphones.hpp"
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zel::call::end_watch {

// The question as the interface sees it.
struct Question {
    std::uint64_t id = 0;
    std::string meeting_id;
    std::string reason;                 // "call", "silencio" or "hora"
    std::optional<std::string> app;     // "call": the application's display name, if known
    std::int64_t deadline_ms = 0;       // the deadline, wall clock
    std::optional<std::uint64_t> hours; // "hora" only; the key is left out otherwise

    friend bool operator==(const Question&, const Question&) = default;
};
constexpr auto describe(json::Tag<Question>) {
    using Q = Question;
    return json::record<Q>("RecordingQuestion", json::required("id", &Q::id),
                           json::required("meetingId", &Q::meeting_id), json::required("motivo", &Q::reason),
                           json::optional("app", &Q::app), json::required("prazoMs", &Q::deadline_ms),
                           json::optional("horas", &Q::hours).omitted_when_empty());
}

inline constexpr std::string_view reason_call = "call";
inline constexpr std::string_view reason_silence = "silencio";
inline constexpr std::string_view reason_hours = "hora";

// The pending question and the process key whose release caused it (empty for the room's
// reasons; never shown to the interface).
struct PendingQuestion {
    Question question;
    std::string process;
};

// What a new question is made of.
struct QuestionRequest {
    std::uint64_t token = 0;
    std::string meeting_id;
    std::string_view reason;
    std::optional<std::uint64_t> hours;
    std::optional<std::string> app;
    std::string process;
    std::chrono::milliseconds duration{0};
};

// The watch of the running recording and its pending question. Each operation is one short
// critical section; events are sent by the callers after it.
class EndWatch {
public:
    struct Watched {
        std::uint64_t generation = 0;
        std::optional<std::string> meeting;
    };

    // A new recording: advances the generation (the new value is the token), sets the
    // meeting and takes the pending question out.
    std::pair<std::uint64_t, std::optional<PendingQuestion>> start(std::string meeting_id);
    // The recording ended: advances the generation, clears the meeting and the question.
    std::optional<PendingQuestion> stop();
    Watched watched() const;
    std::optional<PendingQuestion> pending() const;
    // Creates the question when the token is current and none is pending.
    std::optional<Question> create(const QuestionRequest& request, std::int64_t now_ms);
    // Withdraws the pending question if it has this id.
    bool withdraw(std::uint64_t id);

private:
    mutable std::mutex mutex_;
    std::optional<PendingQuestion> pending_;
    std::optional<std::string> meeting_;
    std::uint64_t generation_ = 0;
    std::uint64_t last_id_ = 0; // never reset: ids grow across recordings
};

// The release detector of one watcher.
class ReleaseDetector {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // One step: the key of a process that let the microphone go and stayed away long enough.
    std::optional<std::string> step(Instant now, const Microphones& microphones);

private:
    std::map<std::string, Instant> holding_;
    std::optional<std::pair<std::string, Instant>> released_;
};

// ---- the operations (all send their events after the lock is released) ----

void start(const lib::AppHandle& app, std::string meeting_id);
void stop(const lib::AppHandle& app);
bool is_current(const lib::AppHandle& app, std::uint64_t token);
bool withdraw(const lib::AppHandle& app, std::uint64_t id);
void process_back(const lib::AppHandle& app, const Microphones& microphones);
void ask(const lib::AppHandle& app, std::uint64_t token, const std::string& meeting_id,
         const std::string& process);
void room_asked(const lib::AppHandle& app, std::uint64_t hours, std::uint64_t deadline_s);
void room_confirmed(const lib::AppHandle& app);
void room_idle(const lib::AppHandle& app, bool asleep);
void ask_question(const lib::AppHandle& app, QuestionRequest request);
// The user's answer; an id that is no longer pending changes nothing.
void answer(const lib::AppHandle& app, std::uint64_t id, bool keep);

// The per-recording watcher task.
boost::asio::awaitable<void> watch(lib::AppHandle app, std::string meeting_id, std::uint64_t token);

// The deadline of the room's confirmation: its seconds clamped to 15..300.
std::chrono::seconds room_deadline(std::uint64_t deadline_s);

} // namespace zel::call::end_watch
