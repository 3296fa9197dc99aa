// The room socket: opening it, waiting for "ready", and its writer and reader tasks.
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/text_caps.hpp"
#include "lib/trim.hpp"
#include "stt/reading.hpp"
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

using detail::int64_at;
using detail::non_negative_at;
using detail::string_at;
using detail::true_at;

std::optional<std::string> trimmed_at(const Value& msg, std::string_view key) {
    auto s = string_at(msg, key);
    if (!s) return std::nullopt;
    auto t = lib::trim(*s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

SttEvent event(SttEvent::Variant v) { return SttEvent{std::move(v)}; }

// The first message of a socket: its rate when it is a "ready", nothing for anything else;
// nothing either when the socket ends first (`ended` set).
asio::awaitable<std::optional<std::uint32_t>> await_ready(detail::Socket& socket) {
    for (;;) {
        auto frame = co_await socket.read();
        if (frame.kind == detail::Frame::Kind::binary) continue;
        if (frame.kind != detail::Frame::Kind::text) co_return std::nullopt;
        if (auto rate = read_ready(frame.data)) co_return rate;
    }
}

asio::awaitable<void> write_room(std::shared_ptr<detail::Socket> socket, audio::BlockReceiver audio,
                                 lib::Receiver<std::string> text, std::shared_ptr<std::atomic<bool>> closing) {
    std::vector<std::uint8_t> bytes;
    bool text_open = true;
    bool text_first = false;
    for (;;) {
        bool served = false;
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
                    bytes.clear();
                    append_le_bytes(*block, bytes);
                    if (!co_await socket->write_binary(bytes)) co_return;
                    served = true;
                } else if (audio.finished()) {
                    closing->store(true);
                    co_await socket->close();
                    co_return;
                }
            }
        }
        text_first = !text_first;
        if (served) continue;
        if (text_open) co_await lib::ready_any(audio, text);
        else co_await audio.wait_ready();
    }
}

asio::awaitable<void> read_room(std::shared_ptr<detail::Socket> socket, lib::Sender<SttEvent> events,
                                std::shared_ptr<std::atomic<bool>> closing) {
    for (;;) {
        auto frame = co_await socket->read();
        if (frame.kind == detail::Frame::Kind::binary) continue;
        if (frame.kind != detail::Frame::Kind::text) break;
        auto ev = read_room_message(frame.data);
        if (!ev) continue;
        if (!co_await events.send(std::move(*ev))) break;
    }
    if (closing->load()) {
        log::info("stt", "sala: conexão encerrada ao parar a gravação");
        co_return;
    }
    log::warn("stt", "sala: conexão caiu sem ninguém pedir");
    auto dropped = event(SttEvent::Paused{std::string(dropped_reason)});
    (void)co_await events.send(std::move(dropped));
}

asio::awaitable<ConnectResult> open_room(detail::Address address, bool audio, asio::any_io_executor strand) {
    auto host = address.host;
    auto opened = co_await detail::open_socket(std::move(address), strand);
    if (!opened) {
        log::warn("stt", "sala: conexão recusada", {{"error", opened.error()}, {"host", host}});
        co_return SttError{SttError::Kind::Connect, {}};
    }
    auto socket = *opened;

    // The room's first message must come within 10 s of the upgrade.
    auto settled = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<detail::Socket> weak = socket;
    lib::call_after(strand, ready_deadline, [weak, settled] {
        if (settled->exchange(true)) return;
        if (auto s = weak.lock()) s->abort();
    });
    auto rate = co_await await_ready(*socket);
    bool late = settled->exchange(true);
    if (late || !rate) {
        socket->abort();
        co_return SttError{SttError::Kind::Handshake, {}};
    }
    if (audio && (*rate < min_sample_rate || *rate > max_sample_rate)) {
        if (*rate != 0) log::warn("stt", "sala: taxa de áudio recusada", {{"taxa", *rate}, {"host", host}});
        socket->abort();
        co_return SttError{SttError::Kind::Handshake, {}, *rate};
    }

    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(audio_queue_capacity);
    auto [text_tx, text_rx] = lib::channel<std::string>(text_queue_capacity);
    auto [event_tx, event_rx] = lib::channel<SttEvent>(event_queue_capacity);
    auto closing = std::make_shared<std::atomic<bool>>(false);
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

std::optional<std::string> label(const Value* value) {
    if (!value || !value->is_string()) return std::nullopt;
    auto s = value->get<std::string>();
    if (s.empty() || s == "PENDING" || s == "UNKNOWN") return std::nullopt;
    return s;
}

std::optional<std::uint32_t> read_ready(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    if (string_at(*doc, "type") != "ready") return std::nullopt;
    auto rate = non_negative_at(*doc, "sampleRate");
    return rate ? static_cast<std::uint32_t>(*rate) : 0u; // higher bits dropped
}

std::optional<SttEvent> read_room_message(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc) return std::nullopt;
    const Value& msg = *doc;
    auto type = msg.is_object() ? string_at(msg, "type") : std::nullopt;
    if (!type) {
        log::debug("stt", "sala: evento ignorado");
        return std::nullopt;
    }
    const auto& t = *type;
    if (t == "segment") {
        SttEvent::Segment s;
        s.text = string_at(msg, "text").value_or("");
        if (s.text.empty()) return std::nullopt;
        lib::cap(s.text, lib::max_segment_chars, "text");
        s.seq = int64_at(msg, "seq").value_or(0);
        s.speaker = label(json::find(msg, "speaker"));
        s.speaker_name = trimmed_at(msg, "speakerName");
        lib::cap(s.speaker_name, lib::max_title_chars, "speakerName");
        if (auto email = string_at(msg, "speakerEmail")) {
            auto clean = lib::lower(lib::trim(*email));
            if (clean.find('@') != std::string::npos) s.speaker_email = std::move(clean);
        }
        s.replay = true_at(msg, "replay");
        return event(std::move(s));
    }
    if (t == "note") {
        auto update = string_at(msg, "update");
        if (!update) return std::nullopt;
        return event(SttEvent::Note{std::move(*update)});
    }
    if (t == "note_compact") return event(SttEvent::NoteCompact{});
    if (t == "presence") {
        auto state = string_at(msg, "state");
        if (!state) return std::nullopt;
        return event(SttEvent::Presence{std::move(*state)});
    }
    if (t == "meeting") {
        SttEvent::Meeting m;
        m.reclassified = true_at(msg, "reclassified") || json::find(msg, "projectId") ||
                         json::find(msg, "meetingTypeId") || json::find(msg, "groupId");
        m.title = trimmed_at(msg, "title");
        lib::cap(m.title, lib::max_title_chars, "title");
        auto change = [&](std::string_view key) -> SttEvent::Meeting::Change {
            const Value* v = json::find(msg, key);
            if (!v) return std::nullopt;
            if (v->is_null()) return std::optional<std::string>();
            if (v->is_string()) return v->get<std::string>();
            return std::nullopt; // not an id: nothing to write
        };
        m.project_id = change("projectId");
        m.meeting_type_id = change("meetingTypeId");
        m.group_id = change("groupId");
        return event(std::move(m));
    }
    if (t == "speaker") {
        SttEvent::Speaker s;
        s.person_id = string_at(msg, "personId").value_or("");
        if (s.person_id.empty()) return std::nullopt;
        if (auto l = string_at(msg, "label"); l && !l->empty()) s.label = std::move(*l);
        s.name = string_at(msg, "name").value_or("");
        lib::cap(s.name, lib::max_title_chars, "name");
        return event(std::move(s));
    }
    if (t == "source") {
        log::info("stt", "sala: fonte do áudio", {{"fonte", string_at(msg, "email").value_or("")}});
        return std::nullopt;
    }
    if (t == "idle") return event(SttEvent::Idle{true_at(msg, "asleep")});
    if (t == "paused") {
        auto reason = string_at(msg, "reason").value_or("desconhecido");
        auto detail = string_at(msg, "detail").value_or("");
        log::warn("stt", "sala: transcrição pausada", {{"motivo", reason}, {"detalhe", detail}});
        return event(SttEvent::Paused{std::move(reason)});
    }
    if (t == "resumed") {
        log::info("stt", "sala: a transcrição voltou");
        return event(SttEvent::Resumed{});
    }
    if (t == "confirm") {
        SttEvent::Confirm c;
        c.hours = non_negative_at(msg, "hours").value_or(1);
        c.deadline_s = non_negative_at(msg, "deadlineS").value_or(60);
        return event(c);
    }
    if (t == "confirmed") return event(SttEvent::Confirmed{});
    if (t == "recap") {
        auto data = string_at(msg, "data");
        if (!data) return std::nullopt;
        return event(SttEvent::Recap{std::move(*data)});
    }
    if (t == "recap_check") {
        auto item = string_at(msg, "text");
        if (!item) return std::nullopt;
        return event(SttEvent::RecapCheck{std::move(*item), true_at(msg, "done")});
    }
    if (t == "cost" || t == "ready") return std::nullopt;
    log::debug("stt", "sala: evento ignorado", {{"event", t}});
    return std::nullopt;
}

asio::awaitable<ConnectResult> connect_zel(std::string url, std::string token, bool audio) {
    auto address = detail::parse_address(room_address(url, token));
    if (!address) co_return SttError{SttError::Kind::BadUrl, {}};
    asio::any_io_executor strand = asio::make_strand(lib::Runtime::here().executor());
    co_return co_await asio::co_spawn(strand, open_room(std::move(*address), audio, strand), asio::use_awaitable);
}

} // namespace zel::stt
