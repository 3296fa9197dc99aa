#pragma once
// The agent event stream: one streamed answer of the backend's AI, cut into typed events.
//
//   ZEL_CO_TRY(auto events, co_await agents::stream_for_meeting(app, "/meetings/ask", id, body));
//   for (;;) {
//       ZEL_CO_TRY(auto event, co_await events.next());   // "ai_interrupted", "ai_bad_stream"
//       if (!event) break;                                  // the end of the stream
//       if (auto* delta = std::get_if<agents::Delta>(&*event)) show(delta->text);
//   }
//   events.counters().reconhecidos;                         // to tell "nothing readable" apart
//
// Most features want the whole answer's text, passing its phases and pieces on as they come:
//
//   agents::AnswerReading reading{"ask", "o agente reportou erro …", "o agente terminou sem …"};
//   reading.on_delta = [&](const std::string& piece, bool first) { lib::emit(app, ask_delta, …); };
//   ZEL_CO_TRY(auto text, co_await agents::read_answer(events, std::move(reading)));
//
// The stream is server-sent events: blocks cut at the first "\n\n" or "\r\n\r\n", each block's
// first "data:" line holding one JSON object whose `type` names the event. The bytes are decoded
// as one UTF-8 text across chunks (a character split between two chunks comes out whole; invalid
// bytes become U+FFFD).
//
// `EventParser` does the cutting and reading on bytes handed to it (no I/O: tests and
// benchmarks feed it directly); `Events` feeds it from the reply's body as the reader asks for
// events, and ends a stream that goes longer than the idle limit without an event of the agent
// (comment lines and unreadable blocks keep the connection alive, not the answer). A chunk that holds several events is read once; the later calls return at once.
// Dropping an `Events` stops its transfer: that is how an answer is cut short.
#include "agents/agents.hpp"
#include "backend/http.hpp"

#include "lib/clock.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zel::agents {

// ---- The seven kinds of event ----

struct Status {
    std::string phase; // "thinking", "calling_tools", "answering", … as the agent sent it
    friend bool operator==(const Status&, const Status&) = default;
};
struct Delta {
    std::string text; // never empty
    friend bool operator==(const Delta&, const Delta&) = default;
};
struct Done {
    std::string text; // the agent's final text, possibly empty
    friend bool operator==(const Done&, const Done&) = default;
};
struct Error {
    std::string code;
    friend bool operator==(const Error&, const Error&) = default;
};
struct ClientTools {
    std::shared_ptr<const lib::Json> event; // the whole event object (never null)
    friend bool operator==(const ClientTools& a, const ClientTools& b);
};
struct ToolDraft {
    std::uint64_t index = 0;
    std::string name;
    std::string delta;
    friend bool operator==(const ToolDraft&, const ToolDraft&) = default;
};
struct Usage {
    double cost_usd = 0;
    friend bool operator==(const Usage&, const Usage&) = default;
};

using AgentEvent = std::variant<Status, Delta, Done, Error, ClientTools, ToolDraft, Usage>;

// One event block: its first "data:" line read as an event, or none (no data line, not JSON,
// an unknown or ill-typed `type`, a delta without text, a status without phase).
std::optional<AgentEvent> read_stream_event(std::string_view block);

// What a reader has seen of its stream, for the log line of an answer that came out empty.
struct Counters {
    std::uint64_t bytes = 0;        // bytes received
    std::uint64_t blocks = 0;       // blocks cut
    std::uint64_t recognized = 0; // blocks that gave an event
    std::uint64_t deltas = 0;
    std::uint64_t done = 0;
};

// At most this many characters of the stream's start are kept for diagnostics.
inline constexpr std::size_t sample_chars = 400;
// The first `n` characters of a UTF-8 text (for log lines that show only the start of one).
std::string_view first_chars(std::string_view text, std::size_t n);

// The framer of the backend's event streams (the AI's answers and the minutes' generation
// alike): bytes decoded as one UTF-8 text across chunks, cut into blocks at the first "\n\n"
// or "\r\n\r\n". What each block means is its reader's business.
class BlockCutter {
public:
    explicit BlockCutter(std::size_t pending_cap) : pending_cap_(pending_cap) {}

    // Takes one chunk and hands over every block it completes (its separator included), in
    // order. False when the text waiting for a separator has grown past the cap.
    bool feed(std::string_view chunk, const std::function<void(std::string_view block)>& on_block);
    // The end of the body: bytes held back become U+FFFD; answers the text after the last
    // separator (a block without its blank line, or nothing).
    std::string finish();

    // The stream's first characters.
    const std::string& sample() const { return sample_; }
    // Decoded text not cut into a block yet.
    std::size_t pending_size() const { return pending_.size() - head_; }

private:
    std::size_t pending_cap_;
    std::string held_;    // the bytes of a character split at the end of the last chunk
    std::string pending_; // decoded text; [0, head_) is already cut
    std::size_t head_ = 0;
    std::size_t scanned_ = 0; // no separator starts before this position
    std::string sample_;
};

// Cuts bytes into events; see the top of this file.
class EventParser {
public:
    explicit EventParser(std::size_t pending_cap = Limits{}.pending_bytes) : blocks_(pending_cap) {}

    // Takes one chunk of the body: its complete blocks become queued events. False when the text
    // waiting for a separator has grown past the cap (the stream is not one the reader can cut).
    bool feed(std::string_view chunk);
    // The end of the body: bytes held back become U+FFFD and what is left is read as a last
    // block, with or without its blank line.
    void finish();

    // The oldest queued event.
    std::optional<AgentEvent> pop();
    bool has_event() const { return !queue_.empty(); }

    const Counters& counters() const { return counters_; }
    // The stream's first characters.
    const std::string& sample() const { return blocks_.sample(); }
    // Decoded text not cut into a block yet.
    std::size_t pending_size() const { return blocks_.pending_size(); }

private:
    void take(std::string_view block);

    BlockCutter blocks_;
    std::deque<AgentEvent> queue_;
    Counters counters_;
};

// How long a stream may go without an event: what arrives meanwhile (comment lines, blocks
// that are no event of the agent) does not count, so a peer that drips keep-alives cannot hold
// an answer until the transfer's total limit.
struct Silence {
    std::shared_ptr<lib::Clock> clock;
    std::chrono::milliseconds limit{Limits{}.idle};
};

// The reader of one streamed answer (one task at a time).
class Events {
public:
    Events() = default; // a stream that has ended
    Events(backend::BodyReader body, std::string route, std::size_t pending_cap, Silence silence);
    Events(Events&&) noexcept = default;
    Events& operator=(Events&&) noexcept = default;

    // The next event; none at the end of the stream; "ai_interrupted" when the connection broke
    // (after the events that came before) or when a piece arrives after a silence longer than
    // the limit without an event, "ai_bad_stream" when the stream cannot be cut.
    boost::asio::awaitable<AgentResult<std::optional<AgentEvent>>> next();

    const Counters& counters() const { return parser_.counters(); }
    const std::string& sample() const { return parser_.sample(); }

private:
    EventParser parser_;
    backend::BodyReader body_;
    std::string route_;
    Silence silence_;
    std::chrono::steady_clock::time_point last_event_{};
    bool ended_ = false;
};

// How a feature reads a whole answer (`read_answer`): what it passes on while the answer
// arrives, and its log lines.
struct AnswerReading {
    std::string_view log_target;       // the feature's log target ("enhance", "ask")
    std::string_view agent_error_log;  // warning for an error event (field `code`)
    std::string_view empty_answer_log; // warning for an answer without text (the counters)
    std::function<void(const std::string& phase)> on_phase;
    // Each piece of text; `first` for the first piece of the answer.
    std::function<void(const std::string& piece, bool first)> on_delta;
    // The agent reported an error (the last code it sent), at the end of the stream.
    std::function<void(const std::string& code)> on_failed;
};

// Reads the answer to its end: phases and pieces are passed on as they arrive, a non-empty
// "done" text replaces the pieces, error events are remembered (reading goes on). Answers the
// text; or the reader's failure; or, at the end, the agent's last error code (after
// `on_failed`); or, for a text that is blank, "ai_bad_stream" when bytes came but no event was
// read, else "ai_empty_answer".
boost::asio::awaitable<AgentResult<std::string>> read_answer(Events& events, AnswerReading reading);

// The reader of a 2xx reply, when its Content-Type names an event stream ("text/event-stream",
// parameters may follow); otherwise "ai_bad_stream", with the start of the body in the log.
boost::asio::awaitable<AgentResult<Events>> stream_reply(lib::AppHandle app, backend::StreamedResponse reply,
                                                      std::string route);

// `send_for_meeting`, then `stream_reply`.
boost::asio::awaitable<AgentResult<Events>> stream_for_meeting(lib::AppHandle app, std::string route,
                                                              std::string meeting_id, lib::Json body);

} // namespace zel::agents
