/*
 * Pulls typed agent events out of a streamed reply, and can gather them into one answer text.
 * Opening a stream checks the reply's Content-Type and hands its body to a reader; each request
 * for an event first drains a queue, and only when that is empty takes another piece of the body,
 * which is decoded, cut into blocks and parsed back into the queue. Half-received characters and
 * half-received blocks wait between pieces, so pieces must be fed in order and the end signalled
 * once, after the last. Counters and a text sample gathered on the way serve the log lines for
 * failed answers.
 */
#include "agents/stream.hpp"

#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"

#include <algorithm>

namespace zel::agents {

namespace {

constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";

// Appends the UTF-8 text of `bytes` to `out`, invalid sequences as U+FFFD. With `hold`, the
// bytes of a character cut off at the end are not decoded but answered, to be joined with the
// next chunk.
std::string decode_into(std::string& out, std::string_view bytes, bool hold) {
    // Valid bytes are copied in runs: run marks where the current one starts, and it is flushed
    // only at an invalid sequence or at the end, so clean text costs a single append.
    std::size_t i = 0;
    std::size_t run = 0; // start of valid bytes not copied yet
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t at = i;
        bool valid = true;
        lib::utf8::next_char(bytes, i, &valid);
        if (valid) continue;
        out.append(bytes.substr(run, at - run));
        // Only 0xC2 to 0xF4 can start a multi-byte character, so any other bad byte is replaced at
        // once, as no later byte could complete it. With "a" followed by 0xC3 at the end of a
        // chunk, "a" is appended and 0xC3 is returned; if the next chunk starts with 0xA9, the
        // joined pair decodes as "é".
        if (hold && i == bytes.size() && b >= 0xC2 && b <= 0xF4) return std::string(bytes.substr(at));
        out.append(replacement_utf8);
        run = i;
    }
    out.append(bytes.substr(run));
    return {};
}

const lib::Json* member(const lib::Json& object, std::string_view key) { return json::find(object, key); }

// A missing key and a value that is not a string give the same empty result, so callers need one
// fallback for both.
std::optional<std::string> text_of(const lib::Json& object, std::string_view key) {
    const auto* v = member(object, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

} // namespace

// Steps over whole characters, so the cut never falls inside one; a text shorter than n comes back
// whole. The result is a view into the caller's text and must not outlive it.
std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; count < n && i < text.size(); ++count) lib::utf8::next_char(text, i);
    return text.substr(0, i);
}

// The same pointer, or two null ones, compares equal without looking inside; otherwise the JSON
// values themselves are compared.
bool operator==(const ClientTools& a, const ClientTools& b) {
    return a.event == b.event || (a.event && b.event && *a.event == *b.event);
}

std::optional<AgentEvent> read_stream_event(std::string_view block) {
    // 1-2. The first line that begins with "data:".
    std::optional<std::string_view> data;
    // The bound includes block.size() because a block ending in a newline leaves start there: the
    // last line is then empty and the missing newline ends the loop.
    for (std::size_t start = 0; start <= block.size();) {
        auto end = block.find('\n', start);
        auto line = block.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.rfind("data:", 0) == 0) {
            // Later data lines are not joined to this one, so JSON spread over several of them
            // does not parse and the block gives no event. The blank usually sent after the colon
            // is trimmed before parsing.
            data = line.substr(5);
            break;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (!data) return std::nullopt;
    // 3. Its JSON.
    auto parsed = json::parse(lib::trim(*data));
    if (!parsed) return std::nullopt;
    const auto& doc = *parsed;
    // 4. By type.
    auto type = text_of(doc, "type");
    if (!type) return std::nullopt;
    if (*type == "status") {
        auto phase = text_of(doc, "phase");
        if (!phase) return std::nullopt;
        return Status{std::move(*phase)};
    }
    if (*type == "delta") {
        auto text = text_of(doc, "text");
        if (!text || text->empty()) return std::nullopt;
        return Delta{std::move(*text)};
    }
    // From here on a missing or ill-typed field takes a default instead of dropping the event: a
    // done without text still counts as the agent having finished, and an error without a code is
    // still reported.
    if (*type == "done") return Done{text_of(doc, "text").value_or("")};
    if (*type == "error") return Error{text_of(doc, "code").value_or("ai_failed")};
    if (*type == "usage") {
        const auto* cost = member(doc, "costUsd");
        return Usage{cost && cost->is_number() ? cost->get<double>() : 0.0};
    }
    if (*type == "tool_draft") {
        ToolDraft draft;
        const auto* index = member(doc, "index");
        // A negative or fractional index is ignored and leaves the draft's index at 0.
        if (index && index->is_number_unsigned()) draft.index = index->get<std::uint64_t>();
        draft.name = text_of(doc, "name").value_or("");
        draft.delta = text_of(doc, "delta").value_or("");
        return draft;
    }
    if (*type == "client_tools") return ClientTools{std::make_shared<const lib::Json>(json::without_repeats(doc))};
    return std::nullopt;
}

// ---- BlockCutter ----

bool BlockCutter::feed(std::string_view chunk, const std::function<void(std::string_view block)>& on_block) {
    // Decoded as the continuation of one text.
    const std::size_t before = pending_.size();
    // Bytes held from the previous chunk go in front of this one before decoding, since neither
    // half of a split character is valid alone.
    if (held_.empty()) {
        held_ = decode_into(pending_, chunk, true);
    } else {
        std::string joined = std::move(held_);
        joined.append(chunk);
        held_ = decode_into(pending_, joined, true);
    }
    // Must run before the cut blocks are erased below: the new text is found by its offset in the
    // pending text, which the erase shifts.
    if (sample_.size() < sample_chars) {
        // 400 characters take at most 1,600 bytes.
        sample_.append(std::string_view(pending_).substr(before, 4 * sample_chars));
        sample_.resize(first_chars(sample_, sample_chars).size());
    }
    // Blocks, each up to the first separator of either kind.
    // Where each kind of separator next occurs is searched for again only once a block has
    // passed it, so a piece holding many blocks of one kind is not searched to its end for the
    // other kind once per block.
    const std::string_view text(pending_);
    auto lf = text.find("\n\n", scanned_);
    auto crlf = text.find("\r\n\r\n", scanned_);
    while (lf != std::string_view::npos || crlf != std::string_view::npos) {
        // The earlier separator wins. In "data: a\n\ndata: b\r\n\r\n" the positions are 7 and 16:
        // the first block ends at 9, the search for "\n\n" then finds nothing more, and the second
        // block ends at 20 using the position 16 already known.
        const bool by_lf = crlf == std::string_view::npos || (lf != std::string_view::npos && lf < crlf);
        const auto end = by_lf ? lf + 2 : crlf + 4;
        // The block is a view into the pending text, good only during the call: the callback must
        // copy what it keeps and must not feed this cutter.
        on_block(text.substr(head_, end - head_));
        head_ = end;
        if (lf != std::string_view::npos && lf < end) lf = text.find("\n\n", end);
        if (crlf != std::string_view::npos && crlf < end) crlf = text.find("\r\n\r\n", end);
    }
    // A separator may begin in the last three characters: look there again next time.
    scanned_ = std::max(head_, pending_.size() >= 3 ? pending_.size() - 3 : std::size_t{0});
    // Erased once per chunk rather than once per block, and only after the loop, whose view points
    // into this text. Both positions are then moved to match.
    if (head_ > 0) {
        pending_.erase(0, head_);
        scanned_ -= head_;
        head_ = 0;
    }
    // Checked after cutting, so a block larger than the cap still passes if it is completed by
    // this chunk; only the unfinished rest counts, and a rest of exactly the cap is accepted.
    return pending_.size() <= pending_cap_;
}

// Leaves the cutter empty except for the sample, which stays readable for log lines written after
// the end.
std::string BlockCutter::finish() {
    if (!held_.empty()) {
        std::string rest = std::move(held_);
        held_.clear();
        decode_into(pending_, rest, false);
    }
    std::string last = pending_.substr(head_);
    pending_.clear();
    head_ = scanned_ = 0;
    return last;
}

// ---- EventParser ----

bool EventParser::feed(std::string_view chunk) {
    // Counts raw bytes as received, before decoding, so bytes of a body that never forms a block
    // are counted too.
    counters_.bytes += chunk.size();
    return blocks_.feed(chunk, [this](std::string_view block) { take(block); });
}

void EventParser::finish() {
    const std::string last = blocks_.finish();
    // The remainder is counted as a block only if it gives an event, unlike in take: after a
    // stream that ended on a separator it is just empty text.
    if (auto event = read_stream_event(last)) {
        ++counters_.blocks;
        ++counters_.recognized;
        if (std::holds_alternative<Delta>(*event)) ++counters_.deltas;
        if (std::holds_alternative<Done>(*event)) ++counters_.done;
        queue_.push_back(std::move(*event));
    }
}

void EventParser::take(std::string_view block) {
    ++counters_.blocks;
    auto event = read_stream_event(block);
    if (!event) return;
    ++counters_.recognized;
    if (std::holds_alternative<Delta>(*event)) ++counters_.deltas;
    if (std::holds_alternative<Done>(*event)) ++counters_.done;
    queue_.push_back(std::move(*event));
}

std::optional<AgentEvent> EventParser::pop() {
    if (queue_.empty()) return std::nullopt;
    auto event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

// ---- Events ----

Events::Events(backend::BodyReader body, std::string route, std::size_t pending_cap, Silence silence)
    : parser_(pending_cap), body_(std::move(body)), route_(std::move(route)), silence_(std::move(silence)) {
    // The silence is measured from here, so the wait for the first event counts too. Without a
    // clock the check in next() is off.
    if (silence_.clock) last_event_ = silence_.clock->steady_now();
}

boost::asio::awaitable<AgentResult<std::optional<AgentEvent>>> Events::next() {
    using Next = AgentResult<std::optional<AgentEvent>>;
    for (;;) {
        // 1. What is queued.
        if (auto event = parser_.pop()) co_return Next(std::move(event));
        // 2. The end.
        if (ended_) co_return Next(std::optional<AgentEvent>());
        // 3. The next piece of the body.
        auto piece = co_await body_.next();
        if (!piece) {
            // A transfer its reader's owner cancelled did not break: nothing to warn about.
            if (piece.error().kind != backend::HttpErrorKind::Aborted)
                log::warn("agents", "o stream da IA caiu no meio", {{"error", piece.error().text()}, {"rota", route_}});
            co_return AgentError::Server{"ai_interrupted"};
        }
        if (!*piece) {
            ended_ = true;
            // Finishing may queue one last event, so the loop goes round again instead of
            // reporting the end here.
            parser_.finish();
            continue;
        }
        // 4-5.
        const auto recognized = parser_.counters().recognized;
        if (!parser_.feed(**piece)) {
            log::warn("agents", "o stream da IA passou do limite sem separar os eventos",
                      {{"rota", route_}, {"pendente", parser_.pending_size()}, {"bytes", parser_.counters().bytes}});
            ended_ = true;
            body_.close();
            co_return AgentError::Server{"ai_bad_stream"};
        }
        // Only events count as the stream being alive.
        if (silence_.clock) {
            const auto now = silence_.clock->steady_now();
            if (parser_.counters().recognized != recognized) {
                // With a limit of 120,000 ms, a piece of comment lines arriving 119,999 ms after
                // the last event is let through, and one at 120,000 ms ends the stream. A late
                // piece that does hold an event restarts the count instead. This runs only when a
                // piece arrives; a connection that sends nothing is left to the request's own idle
                // limit.
                last_event_ = now;
            } else if (now - last_event_ >= silence_.limit) {
                log::warn("agents", "o stream da IA ficou sem eventos além do limite",
                          {{"rota", route_}, {"bytes", parser_.counters().bytes},
                           {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(now - last_event_).count()}});
                ended_ = true;
                body_.close();
                co_return AgentError::Server{"ai_interrupted"};
            }
        }
    }
}

// ---- A whole answer ----

boost::asio::awaitable<AgentResult<std::string>> read_answer(Events& events, AnswerReading reading) {
    std::string text;
    std::optional<std::string> error_code;
    for (;;) {
        // A failure of the reader returns from here at once, dropping the text so far and without
        // calling on_failed, which is kept for errors the agent itself sent.
        ZEL_CO_TRY(auto event, co_await events.next());
        if (!event) break;
        if (auto* status = std::get_if<Status>(&*event)) {
            if (reading.on_phase) reading.on_phase(status->phase);
        } else if (auto* delta = std::get_if<Delta>(&*event)) {
            // Read before appending: a delta is never empty, so the text is empty only until the
            // first piece.
            const bool first = text.empty();
            text += delta->text;
            if (reading.on_delta) reading.on_delta(delta->text, first);
        } else if (auto* done = std::get_if<Done>(&*event)) {
            // Pieces "Ol" and "á" followed by a done with "Olá!" give "Olá!"; an empty done keeps
            // "Olá".
            if (!done->text.empty()) text = done->text;
        } else if (auto* error = std::get_if<Error>(&*event)) {
            log::warn(reading.log_target, reading.agent_error_log, {{"code", error->code}});
            error_code = error->code;
        }
    }
    // An agent error wins over any text received, even a complete one.
    if (error_code) {
        if (reading.on_failed) reading.on_failed(*error_code);
        co_return AgentError::Server{*error_code};
    }
    if (lib::blank(text)) {
        const auto& c = events.counters();
        log::warn(reading.log_target, reading.empty_answer_log,
                  {{"bytes", c.bytes}, {"blocos", c.blocks}, {"reconhecidos", c.recognized}, {"deltas", c.deltas},
                   {"done", c.done}, {"amostra", events.sample()}});
        // 512 bytes without one recognized event give "ai_bad_stream"; the same bytes with a
        // single status, or a body of 0 bytes, give "ai_empty_answer".
        co_return AgentError::Server{c.bytes > 0 && c.recognized == 0 ? "ai_bad_stream" : "ai_empty_answer"};
    }
    co_return text;
}

// ---- Opening a stream ----

namespace {

// The Content-Type as text: visible ASCII, blanks and tabs only, else empty.
std::string content_type(const backend::HttpResponse& head) {
    auto value = head.header("Content-Type");
    if (!value) return {};
    // The unsigned type matters: as a signed char, a byte of 0x80 or more would be negative.
    for (unsigned char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
    return *value;
}

// The first characters of the body, for the log (a read failure gives none). Reads no more
// than those characters can take.
boost::asio::awaitable<std::string> body_sample(backend::BodyReader& body) {
    std::string bytes;
    while (bytes.size() < 4 * sample_chars) {
        auto piece = co_await body.next();
        if (!piece) co_return std::string();
        if (!*piece) break;
        bytes += **piece;
    }
    std::string text;
    // The last piece may overshoot, so the bytes are cut to 1,600 first. Holding back an
    // incomplete ending, whose returned bytes are ignored here, keeps that cut from showing as a
    // U+FFFD in the log.
    decode_into(text, std::string_view(bytes).substr(0, 4 * sample_chars), true);
    co_return std::string(first_chars(text, sample_chars));
}

} // namespace

boost::asio::awaitable<AgentResult<Events>> stream_reply(lib::AppHandle app, backend::StreamedResponse reply,
                                                      std::string route) {
    // 1-2.
    const auto type = content_type(reply.head);
    // Searched for as a part of the value, so "text/event-stream; charset=utf-8" matches. A
    // missing or rejected header gives an empty type and falls through to the failure below.
    if (type.find("text/event-stream") != std::string::npos) {
        const auto limits = limits_of(app);
        co_return Events(std::move(reply.body), std::move(route), limits.pending_bytes,
                         Silence{app.clock_ptr(), limits.idle});
    }
    // 3.
    auto sample = co_await body_sample(reply.body);
    log::warn("agents", "a resposta da IA não veio como SSE", {{"rota", route}, {"tipo", type}, {"amostra", sample}});
    co_return AgentError::Server{"ai_bad_stream"};
}

boost::asio::awaitable<AgentResult<Events>> stream_for_meeting(lib::AppHandle app, std::string route,
                                                              std::string meeting_id, lib::Json body) {
    // The app and route are copied here because the next call still needs them; the id and body
    // are used up. A failed request returns its own error and no reader is made.
    ZEL_CO_TRY(auto reply, co_await send_for_meeting(app, route, std::move(meeting_id), std::move(body)));
    co_return co_await stream_reply(std::move(app), std::move(reply), std::move(route));
}

} // namespace zel::agents
