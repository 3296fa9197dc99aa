// The room socket: opening it, waiting for "ready", and its writer and reader tasks.
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/text_caps.hpp"
#include "lib/trim.hpp"
#include "stt/room_messages.hpp"
#include "stt/socket.hpp"
#include "stt/stt.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>

namespace zel::stt {

namespace asio = boost::asio;
using Value = json::Value;

namespace {

constexpr std::chrono::seconds ready_deadline{10};

SttEvent event(SttEvent::Variant v) { return SttEvent{std::move(v)}; }

// The first message of a socket: its rate when it is a "ready", nothing for anything else;
// nothing either when the socket ends first (`ended` set).
asio::awaitable<std::optional<std::uint32_t>> await_ready(detail::Socket& socket) {
    for (;;) {
        auto frame = co_await socket.read();
        if (frame.kind == detail::Frame::Kind::binary) continue;
        // Closed, ended and failed frames all end the wait. This is also how the wait stops when
        // the deadline timer in open_room aborts the socket.
        if (frame.kind != detail::Frame::Kind::text) co_return std::nullopt;
        // A text message that is no "ready" is dropped and the next frame is read, so what the
        // room says before "ready" makes no event. Only the deadline in open_room limits how long
        // this goes on.
        if (auto rate = read_ready(frame.data)) co_return rate;
    }
}

// The only task that writes once the socket is ready, which keeps two writes from overlapping.
// Each pass sends at most one message, from the audio or the text queue. It ends when a write
// fails or the audio queue is finished.
asio::awaitable<void> write_room(std::shared_ptr<detail::Socket> socket, audio::BlockReceiver audio,
                                 lib::Receiver<std::string> text, std::shared_ptr<std::atomic<bool>> closing) {
    std::vector<std::uint8_t> bytes;
    bool text_open = true;
    bool text_first = false;
    for (;;) {
        bool served = false;
        // Turn 0 tries the preferred queue and turn 1 the other. With text_first false, turn 0
        // gives take_text false (audio) and turn 1 gives true (text). The loop stops as soon as
        // one message has been sent.
        for (int turn = 0; turn < 2 && !served; ++turn) {
            bool take_text = (turn == 0) == text_first;
            if (take_text) {
                if (!text_open) continue;
                if (auto t = text.try_receive()) {
                    if (!co_await socket->write_text(*t)) co_return;
                    served = true;
                } else if (text.finished()) {
                    text_open = false; // the end of the text queue alone ends nothing
                }
            } else {
                if (auto block = audio.try_receive()) {
                    // The same buffer serves all blocks, so it must be emptied first, or the
                    // previous block would be sent again.
                    bytes.clear();
                    append_le_bytes(*block, bytes);
                    if (!co_await socket->write_binary(bytes)) co_return;
                    served = true;
                } else if (audio.finished()) {
                    // The flag must be set before the close begins. Closing ends the read that
                    // read_room is waiting on, and read_room then looks at the flag to tell a
                    // requested end from a dropped connection.
                    closing->store(true);
                    co_await socket->close();
                    co_return;
                }
            }
        }
        // The preference flips on every pass, so neither queue can starve the other: with both
        // full, the order is audio, text, audio, text.
        text_first = !text_first;
        if (served) continue;
        // Reached only when neither queue had anything to send. After the text queue has ended,
        // only audio can bring more work or the end, so only audio is waited for.
        if (text_open) co_await lib::ready_any(audio, text);
        else co_await audio.wait_ready();
    }
}

// The only task that reads after "ready". It turns text messages into events in the order they
// arrive, until the socket ends or an event cannot be delivered.
asio::awaitable<void> read_room(std::shared_ptr<detail::Socket> socket, lib::Sender<SttEvent> events,
                                std::shared_ptr<std::atomic<bool>> closing) {
    for (;;) {
        auto frame = co_await socket->read();
        if (frame.kind == detail::Frame::Kind::binary) continue;
        if (frame.kind != detail::Frame::Kind::text) break;
        auto ev = read_room_message(frame.data);
        // No event does not mean an error: the message may be malformed, of an unknown type, or
        // one that is only logged. The connection goes on.
        if (!ev) continue;
        // A failed send leaves the loop just as the end of the socket does, and the closing flag
        // decides what follows.
        if (!co_await events.send(std::move(*ev))) break;
    }
    if (closing->load()) {
        log::info("stt", "sala: conexão encerrada ao parar a gravação");
        co_return;
    }
    log::warn("stt", "sala: conexão caiu sem ninguém pedir");
    // The drop reaches the listener as a Paused event, the same kind that the room's own pauses
    // make. Only the reason text tells them apart.
    auto dropped = event(SttEvent::Paused{std::string(dropped_reason)});
    (void)co_await events.send(std::move(dropped));
}

// Opens the socket, waits for "ready", checks the rate, and only then starts the two tasks and
// gives out the Connection. No socket at all gives a Connect error; a missing, late or unsuitable
// "ready" gives a Handshake error.
asio::awaitable<ConnectResult> open_room(detail::Address address, bool audio, asio::any_io_executor strand) {
    // Kept for the log lines, because the address is moved into open_socket.
    auto host = address.host;
    auto opened = co_await detail::open_socket(std::move(address), strand);
    if (!opened) {
        log::warn("stt", "sala: conexão recusada", {{"error", opened.error()}, {"host", host}});
        co_return SttError{SttError::Kind::Connect, {}};
    }
    auto socket = *opened;

    // The room's first message must come within 10 s of the upgrade.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    // A weak pointer, so that the pending timer does not keep a finished socket alive until the
    // deadline.
    std::weak_ptr<detail::Socket> weak = socket;
    lib::call_after(strand, ready_deadline, [weak, settled] {
        // The timer and the code after await_ready both exchange the flag, and the first one wins.
        // Once "ready" has been handled, the timer finds true and leaves the live socket alone.
        if (settled->exchange(true)) return;
        if (auto s = weak.lock()) s->abort();
    });
    auto rate = co_await await_ready(*socket);
    // True here means that the timer came first and has already aborted the socket, so a rate that
    // was read at the last moment is refused as well.
    bool late = settled->exchange(true);
    if (late || !rate) {
        socket->abort();
        co_return SttError{SttError::Kind::Handshake, {}};
    }
    // The range matters only for a socket that will carry audio. Without audio any rate is
    // accepted, even the 0 that a "ready" without a sampleRate gives.
    if (audio && (*rate < min_sample_rate || *rate > max_sample_rate)) {
        if (*rate != 0) log::warn("stt", "sala: taxa de áudio recusada", {{"taxa", *rate}, {"host", host}});
        socket->abort();
        // The refused rate travels in the error, which sets this case apart from a "ready" that
        // never came.
        co_return SttError{SttError::Kind::Handshake, {}, *rate};
    }

    // Each queue has one end in a task and the other in the Connection. Audio and text go from the
    // caller to write_room, and events come back from read_room.
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(audio_queue_capacity);
    auto [text_tx, text_rx] = lib::channel<std::string>(text_queue_capacity);
    auto [event_tx, event_rx] = lib::channel<SttEvent>(event_queue_capacity);
    auto closing = std::make_shared<std::atomic<bool>>(false);
    // Both tasks hold the socket, so it lives until the later one ends. They run on the same
    // strand, so a waiting read and a write can be pending together without their code running at
    // the same time.
    asio::co_spawn(strand, write_room(socket, std::move(audio_rx), std::move(text_rx), closing), asio::detached);
    asio::co_spawn(strand, read_room(socket, std::move(event_tx), closing), asio::detached);

    Connection conn;
    conn.audio = std::move(audio_tx);
    conn.text = std::move(text_tx);
    conn.sample_rate = *rate;
    conn.events = std::move(event_rx);
    co_return conn;
}

} // namespace

// Ignores the value and cannot fail, so a "projectId" of null counts as present just as an id
// does.
json::Result<KeyPresent> read_json(json::Tag<KeyPresent>, const json::Value&) { return KeyPresent{true}; }

namespace {

// A voice label: a non-empty text other than "PENDING" and "UNKNOWN", unchanged.
std::optional<std::string> voice_label(std::optional<std::string> text) {
    // The comparison is exact, so "pending" in lower case would pass as a label.
    if (!text || text->empty() || *text == "PENDING" || *text == "UNKNOWN") return std::nullopt;
    return text;
}

// The text without white space around it; none when nothing is left.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto t = lib::trim(*text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The rules of each message beyond its types; nothing for messages that make no event.
struct Settle {
    std::optional<SttEvent> operator()(SttEvent::Segment s) const {
        // Only a truly empty text drops the segment. The text is not trimmed, so one made of
        // spaces still gives an event.
        if (s.text.empty()) return std::nullopt;
        lib::cap(s.text, lib::max_segment_chars, "text");
        s.speaker = voice_label(std::move(s.speaker));
        // Trimmed before the cap, so that outer white space does not use up the allowed length.
        s.speaker_name = trimmed(s.speaker_name);
        lib::cap(s.speaker_name, lib::max_title_chars, "speakerName");
        if (s.speaker_email) {
            // Trimmed and lowercased, then kept only when it contains an "@". The field is reset
            // first, so an unusable value such as "Ana" leaves none, and the segment itself is
            // still delivered.
            auto clean = lib::lower(lib::trim(*s.speaker_email));
            s.speaker_email.reset();
            if (clean.find('@') != std::string::npos) s.speaker_email = std::move(clean);
        }
        return event(std::move(s));
    }
    std::optional<SttEvent> operator()(SttEvent::Note n) const { return event(std::move(n)); }
    std::optional<SttEvent> operator()(SttEvent::NoteCompact n) const { return event(n); }
    std::optional<SttEvent> operator()(SttEvent::Presence p) const { return event(std::move(p)); }
    std::optional<SttEvent> operator()(const MeetingNotice& m) const {
        // One of these keys is enough to report a reclassification, even when the message's own
        // flag is false or missing.
        const bool classified = m.project_id.present || m.meeting_type_id.present || m.group_id.present;
        auto title = trimmed(m.title);
        lib::cap(title, lib::max_title_chars, "title");
        return event(SttEvent::Meeting{std::move(title), m.reclassified || classified});
    }
    std::optional<SttEvent> operator()(SttEvent::Speaker s) const {
        // The person id is lenient in the reader, so a missing one arrives here empty, and the
        // message gives no event.
        if (s.person_id.empty()) return std::nullopt;
        // Only an empty label is removed. Unlike a segment's speaker, "PENDING" and "UNKNOWN" stay
        // as they are.
        if (s.label && s.label->empty()) s.label.reset();
        lib::cap(s.name, lib::max_title_chars, "name");
        return event(std::move(s));
    }
    std::optional<SttEvent> operator()(const SourceNotice& s) const {
        log::info("stt", "sala: fonte do áudio", {{"fonte", s.email.value_or("")}});
        return std::nullopt;
    }
    std::optional<SttEvent> operator()(SttEvent::Idle i) const { return event(i); }
    std::optional<SttEvent> operator()(const PausedNotice& p) const {
        // The reason is a copy, logged first and then moved into the event. A pause without a
        // reason still gives an event, with the fallback text.
        auto reason = p.reason.value_or("desconhecido");
        log::warn("stt", "sala: transcrição pausada", {{"motivo", reason}, {"detalhe", p.detail.value_or("")}});
        return event(SttEvent::Paused{std::move(reason)});
    }
    std::optional<SttEvent> operator()(SttEvent::Resumed r) const {
        log::info("stt", "sala: a transcrição voltou");
        return event(r);
    }
    std::optional<SttEvent> operator()(SttEvent::Confirm c) const { return event(c); }
    std::optional<SttEvent> operator()(SttEvent::Confirmed c) const { return event(c); }
    std::optional<SttEvent> operator()(SttEvent::Recap r) const { return event(std::move(r)); }
    std::optional<SttEvent> operator()(SttEvent::RecapCheck r) const { return event(std::move(r)); }
    std::optional<SttEvent> operator()(const CostNotice&) const { return std::nullopt; }
    std::optional<SttEvent> operator()(const ReadyNotice&) const { return std::nullopt; } // only the first message
};

bool room_sends(std::string_view type) {
    // Asks the description of RoomMessage for its tags, so a type added there is known here
    // without a second list.
    for (auto tag : describe(json::Tag<RoomMessage>{}).tags)
        if (tag == type) return true;
    return false;
}

// The message's JSON with each key once (a repeated key: its last value) and its "type".
struct Typed {
    Value doc;
    // Points into doc, so it is valid only while that document lives, and a copied Typed would
    // still point into the first one's document. Null when doc is no object or its "type" is no
    // text.
    const Value* type = nullptr;
};
std::optional<Typed> typed(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc) return std::nullopt;
    Typed out{json::without_repeats(*doc)};
    if (out.doc.is_object()) {
        const Value* type = json::find(out.doc, "type");
        if (type && type->is_string()) out.type = type;
    }
    // JSON without a usable type is still returned, so that read_room_message can log it. Only
    // text that does not parse gives nothing at all.
    return out;
}

} // namespace

std::optional<std::string> label(const Value* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return voice_label(value->get<std::string>());
}

std::optional<RoomMessage> read_room_text(std::string_view text) {
    auto message = typed(text);
    if (!message || !message->type) return std::nullopt;
    // Fails for an unknown type and for a missing required key; the caller here cannot tell which.
    auto read = json::from_value<RoomMessage>(message->doc);
    if (!read) return std::nullopt;
    return std::move(*read);
}

std::optional<std::uint32_t> read_ready(std::string_view text) {
    auto message = read_room_text(text);
    const auto* ready = message ? std::get_if<ReadyNotice>(&message->value) : nullptr;
    if (!ready) return std::nullopt;
    return static_cast<std::uint32_t>(ready->sample_rate); // higher bits dropped
}

std::optional<SttEvent> read_room_message(std::string_view text) {
    auto message = typed(text);
    if (!message) return std::nullopt;
    if (!message->type) {
        log::debug("stt", "sala: evento ignorado");
        return std::nullopt;
    }
    auto read = json::from_value<RoomMessage>(message->doc);
    if (!read) {
        // An unknown type is noted; a known one without a key it needs just gives no event.
        const auto& type = message->type->get_ref<const std::string&>();
        if (!room_sends(type)) log::debug("stt", "sala: evento ignorado", {{"event", type}});
        return std::nullopt;
    }
    // Settle takes over the record and may still answer with no event.
    return std::visit(Settle{}, std::move(read->value));
}

asio::awaitable<ConnectResult> connect_zel(std::string url, std::string token, bool audio) {
    auto address = detail::parse_address(room_address(url, token));
    if (!address) co_return SttError{SttError::Kind::BadUrl, {}};
    // A socket that carries a recording's audio lives on the audio lane with the mixer and the
    // bridge's pump, away from whatever the workers wait for: the lane's one thread is its
    // strand (a strand's executor would make every copy of it allocate). A follower's socket
    // runs on a strand of the workers.
    auto& runtime = lib::Runtime::here();
    asio::any_io_executor strand = audio ? runtime.audio_executor() : asio::make_strand(runtime.executor());
    // The whole opening runs on the strand, where the two tasks will also run. The caller waits
    // and then resumes on its own executor.
    co_return co_await asio::co_spawn(strand, open_room(std::move(*address), audio, strand), asio::use_awaitable);
}

} // namespace zel::stt
