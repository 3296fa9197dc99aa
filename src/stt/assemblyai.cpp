// The alternative provider: a direct streaming connection to the AssemblyAI real-time
// service behind the same connection and event types as the room socket. Audio goes in
// chunks of 100 ms, nothing else is sent, no "ready" is awaited, and finished turns are split
// by speaker here.
#include "backend/url.hpp"
#include "domain/json/describe.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/text_caps.hpp"
#include "lib/trim.hpp"
#include "stt/socket.hpp"
#include "stt/stt.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include <charconv>
#include <optional>
#include <variant>

namespace zel::stt {

namespace asio = boost::asio;
using Value = json::Value;

namespace {

// The provider's messages, declared once like the room's: one described record per "type",
// read by one tagged reader. Every key is lenient (the provider may send anything): a missing or
// mistyped value takes the default below.
struct ProviderWord {
    std::string text;
    std::optional<std::string> speaker;
};
struct ProviderTurn {
    std::string transcript;
    // Names the turn: its partial and final events carry this number as their key.
    std::int64_t turn_order = 0;
    std::optional<std::string> speaker_label;
    // A turn that lacks this flag counts as unfinished and is passed on as a partial.
    bool end_of_turn = false;
};
struct ProviderBegin {};
// "Error" and "error" carry the same keys: the service has sent both spellings.
template <int Spelling>
struct ProviderError {
    // The unused number makes two distinct types out of one, so that each spelling of the tag has
    // its own place in the variant.
    std::optional<std::string> error;
    std::optional<std::string> message;
};
struct ProviderTermination {
    std::optional<std::string> message;
    std::optional<std::string> reason;
};
struct ProviderMessage {
    // The order of the alternatives pairs with the list of tags in describe for ProviderMessage
    // below; a new message has to be put at the same position in both.
    std::variant<ProviderBegin, ProviderTurn, ProviderError<0>, ProviderError<1>, ProviderTermination> value;
};

constexpr auto describe(json::Tag<ProviderWord>) {
    return json::record<ProviderWord>("ProviderWord", json::lenient("text", &ProviderWord::text),
                                      json::lenient("speaker", &ProviderWord::speaker));
}
constexpr auto describe(json::Tag<ProviderTurn>) {
    using T = ProviderTurn;
    return json::record<T>("ProviderTurn", json::lenient("transcript", &T::transcript),
                           json::lenient("turn_order", &T::turn_order), json::lenient("speaker_label", &T::speaker_label),
                           json::lenient("end_of_turn", &T::end_of_turn));
}
constexpr auto describe(json::Tag<ProviderBegin>) { return json::record<ProviderBegin>("ProviderBegin"); }
template <int Spelling>
constexpr auto describe(json::Tag<ProviderError<Spelling>>) {
    using E = ProviderError<Spelling>;
    return json::record<E>("ProviderError", json::lenient("error", &E::error), json::lenient("message", &E::message));
}
constexpr auto describe(json::Tag<ProviderTermination>) {
    using T = ProviderTermination;
    return json::record<T>("ProviderTermination", json::lenient("message", &T::message),
                           json::lenient("reason", &T::reason));
}
constexpr auto describe(json::Tag<ProviderMessage>) {
    return json::tagged<ProviderMessage>("ProviderMessage", "type", &ProviderMessage::value,
                                         {"Begin", "Turn", "Error", "error", "Termination"});
}

constexpr std::uint32_t default_provider_rate = 16'000;

// The rate the provider expects: the "sample_rate" the backend put in the address, else
// 16 kHz.
std::uint32_t rate_of(std::string_view url) {
    // Only the part between the first "?" and a "#" is read as parameters.
    auto q = url.find('?');
    if (q == std::string_view::npos) return default_provider_rate;
    auto query = url.substr(q + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    std::uint32_t rate = default_provider_rate;
    for (const auto& [key, value] : backend::form_decode(query)) {
        if (key != "sample_rate") continue;
        std::uint32_t n = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        // The whole value must be a number within the accepted range: "16000x" stops before the x
        // and is skipped, leaving the rate as it was. The loop goes on after a match, so the last
        // usable value wins.
        if (ec == std::errc() && end == value.data() + value.size() && n >= min_sample_rate && n <= max_sample_rate)
            rate = n;
    }
    return rate;
}

// Turns blocks of any length into chunks of fixed length. With a chunk of 1600 samples and blocks
// of 1000, the first block waits, the second makes 2000, of which 1600 are sent and 400 stay for
// the next round. It runs until the channel gives no more blocks.
asio::awaitable<void> send_audio(audio::BlockReceiver audio, std::size_t chunk, std::size_t tail,
                                 std::shared_ptr<detail::Socket> socket) {
    std::vector<std::int16_t> buffer;
    buffer.reserve(2 * chunk);
    std::vector<std::uint8_t> bytes;
    while (auto block = co_await audio.receive()) {
        buffer.insert(buffer.end(), block->begin(), block->end());
        std::size_t start = 0;
        // Sent samples are only counted in start and erased once after the loop, so the rest is
        // not shifted for every chunk. The chunk must not be 0, or this loop would never end;
        // open_provider sees to that.
        while (buffer.size() - start >= chunk) {
            bytes.clear();
            append_le_bytes(std::span<const std::int16_t>(buffer.data() + start, chunk), bytes);
            // A failed write ends the sender at once, and what is left in the buffer is dropped.
            if (!co_await socket->write_binary(bytes)) co_return;
            start += chunk;
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
    }
    // The rest is shorter than a chunk here. It is sent only if it reaches the tail length: at
    // 16000 Hz, where the tail is 800, a rest of 900 samples goes out and one of 400 is dropped.
    if (!buffer.empty() && buffer.size() >= tail) {
        bytes.clear();
        append_le_bytes(buffer, bytes);
        if (!co_await socket->write_binary(bytes)) co_return;
    }
    // Closing comes after the last audio has been written, so the end of a recording is not cut
    // off.
    co_await socket->close();
}

// Meant for frames that are neither text nor binary, which read_provider has sorted out before;
// the default treats whatever remains as a lost connection.
std::string end_reason(const detail::Frame& frame) {
    switch (frame.kind) {
    case detail::Frame::Kind::closed:
        if (frame.close_code)
            return "o provedor fechou (" + std::to_string(*frame.close_code) + "): " + frame.close_reason;
        return "o provedor fechou a conexão";
    case detail::Frame::Kind::ended: return "o provedor encerrou a conexão";
    default: return "conexão perdida: " + frame.error;
    }
}

// Passes the provider's events on until the connection ends, the provider ends the session, or the
// receiver is gone. In the first two cases the reason is sent as a last Paused event.
asio::awaitable<void> read_provider(std::shared_ptr<detail::Socket> socket, lib::Sender<SttEvent> events) {
    std::string reason;
    for (;;) {
        auto frame = co_await socket->read();
        if (frame.kind == detail::Frame::Kind::binary) continue;
        if (frame.kind != detail::Frame::Kind::text) {
            reason = end_reason(frame);
            break;
        }
        auto reading = read_provider_message(frame.data);
        bool delivered = true;
        // Events go out one by one and in order, each waiting for the channel to take it, so a
        // slow receiver also holds up reading.
        for (auto& ev : reading.events) {
            if (!co_await events.send(std::move(ev))) {
                delivered = false;
                break;
            }
        }
        if (!delivered) break; // nobody listens any more
        // Looked at only after the events of the same message have been delivered.
        if (reading.end_reason) {
            reason = std::move(*reading.end_reason);
            break;
        }
    }
    // When the receiver is gone no reason has been set, and there is nobody to send a last event
    // to.
    if (reason.empty()) co_return;
    log::warn("stt", "STT: a transcrição parou", {{"motivo", reason}});
    SttEvent last{SttEvent::Paused{std::move(reason)}};
    (void)co_await events.send(std::move(last));
}

asio::awaitable<ConnectResult> open_provider(detail::Address address, std::uint32_t rate,
                                             asio::any_io_executor strand) {
    // Copied now because the address is moved into the call below, while the log line for a
    // failure still needs the host.
    auto host = address.host;
    auto opened = co_await detail::open_socket(std::move(address), strand);
    if (!opened) {
        log::warn("stt", "STT: conexão recusada", {{"error", opened.error()}, {"host", host}});
        // The caller learns only the kind of error; the details stay in the log line above.
        co_return SttError{SttError::Kind::Connect, {}};
    }
    auto socket = *opened;
    // A tenth of the rate is 100 ms and a twentieth is 50 ms: 1600 and 800 samples at 16000 Hz.
    // The lower bound of 1 keeps a very small rate from giving a chunk of 0.
    std::size_t chunk = std::max<std::size_t>(1, rate / 10);
    std::size_t tail = std::max<std::size_t>(1, rate / 20);
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(audio_queue_capacity);
    auto [event_tx, event_rx] = lib::channel<SttEvent>(event_queue_capacity);
    // Both loops run detached and outlive this function, so they own their channel ends and share
    // the socket through its shared_ptr. They run on the same strand, so they never touch the
    // socket at the same moment.
    asio::co_spawn(strand, send_audio(std::move(audio_rx), chunk, tail, socket), asio::detached);
    asio::co_spawn(strand, read_provider(socket, std::move(event_tx)), asio::detached);
    Connection conn;
    conn.audio = std::move(audio_tx);
    conn.sample_rate = rate;
    conn.events = std::move(event_rx);
    co_return conn;
}

} // namespace

// Splits a finished turn wherever the speaker changes, so A, B, A gives three runs. It always
// returns at least one run: without usable words, that is the whole transcript under the fallback
// speaker.
std::vector<Run> speaker_runs(const Value& turn, const std::string& transcript,
                              const std::optional<std::string>& fallback) {
    std::vector<Run> whole{{transcript, fallback}};
    auto* words = json::find(turn, "words");
    if (!words || !words->is_array() || words->empty()) return whole;

    struct Word {
        std::string text;
        std::optional<std::string> speaker;
    };
    std::vector<Word> kept;
    // A word that is no object is left out, as a blank one is.
    auto read = json::from_value<json::Sifted<ProviderWord>>(*words);
    // A list that does not read is treated as an empty one, which leads to the whole transcript
    // below.
    for (auto& w : read ? *read : json::Sifted<ProviderWord>{}) {
        auto trimmed = lib::trim(w.text);
        if (trimmed.empty()) continue;
        // label takes a pointer to a JSON value, so the optional text is wrapped again, with null
        // for a missing speaker.
        const Value speaker = w.speaker ? Value(*w.speaker) : Value();
        kept.push_back({std::string(trimmed), label(&speaker)});
    }
    if (kept.empty()) return whole;

    // The first labelled word decides who opens the turn, so unlabelled words before it go to that
    // speaker. With "so" unlabelled, "yes" from A and "no" from B, the runs are "so yes" for A and
    // "no" for B. The fallback counts only if no word has a label.
    std::optional<std::string> current = fallback;
    for (const auto& w : kept) {
        if (w.speaker) {
            current = w.speaker;
            break;
        }
    }
    std::vector<Run> runs;
    for (auto& w : kept) {
        // A word without a speaker stays with whoever is speaking and never starts a new run.
        if (!w.speaker || w.speaker == current) {
            if (runs.empty()) {
                runs.push_back({std::move(w.text), current});
            } else {
                runs.back().text += ' ';
                runs.back().text += w.text;
            }
        } else {
            current = w.speaker;
            runs.push_back({std::move(w.text), current});
        }
    }
    if (runs.size() >= 2) return runs;
    // With a single speaker the provider's own transcript is kept instead of the words joined by
    // blanks, but the speaker is the one found from the words. kept is not empty here, so there is
    // a first run.
    return {{transcript, runs.front().speaker}};
}

// Turns one text message into events without touching the socket. Text that is not JSON, and
// messages of an unknown type, give an empty reading, so read_provider simply goes on to the next
// frame.
ProviderReading read_provider_message(std::string_view text) {
    ProviderReading out;
    auto doc = json::parse(text);
    if (!doc) return out;
    const Value& msg = *doc;
    auto message = json::from_value<ProviderMessage>(msg);
    if (!message) {
        const auto* type = msg.is_object() ? json::find(msg, "type") : nullptr;
        if (type && type->is_string()) log::debug("stt", "STT: evento ignorado", {{"event", type->get<std::string>()}});
        else log::debug("stt", "STT: evento ignorado");
        return out;
    }
    // Prefers the error text, then the message, then a fixed text. It adds a Paused event but sets
    // no end_reason, so an error message alone does not stop read_provider.
    auto paused = [&out](const std::optional<std::string>& error, const std::optional<std::string>& detail) {
        auto r = error.value_or(detail.value_or("erro do provedor"));
        log::warn("stt", "STT: o provedor reportou erro", {{"motivo", r}});
        out.events.push_back(SttEvent{SttEvent::Paused{std::move(r)}});
    };
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, ProviderTurn>) {
                // A turn without text gives no event, even when it is marked as finished.
                if (m.transcript.empty()) return;
                lib::cap(m.transcript, lib::max_segment_chars, "transcript");
                auto key = std::to_string(m.turn_order);
                const Value label_value = m.speaker_label ? Value(*m.speaker_label) : Value();
                auto speaker = label(&label_value);
                if (!m.end_of_turn) {
                    out.events.push_back(SttEvent{SttEvent::Partial{key, std::move(m.transcript), std::move(speaker)}});
                    return;
                }
                // The words are not part of ProviderTurn, so the untyped message is handed over
                // for speaker_runs to look them up.
                auto runs = speaker_runs(msg, m.transcript, speaker);
                for (std::size_t i = 0; i < runs.size(); ++i) {
                    // The first run keeps the key that the partials of this turn carried, and the
                    // others get a suffix: turn 7 with three runs gives "7", "7#1" and "7#2".
                    auto turn = i == 0 ? key : key + "#" + std::to_string(i);
                    // Capped again because the runs may be built from the words, which the cap on
                    // the transcript did not touch.
                    lib::cap(runs[i].text, lib::max_segment_chars, "transcript");
                    out.events.push_back(
                        SttEvent{SttEvent::Final{std::move(turn), std::move(runs[i].text), std::move(runs[i].speaker)}});
                }
            } else if constexpr (std::is_same_v<M, ProviderBegin>) {
                log::info("stt", "STT: sessão iniciada");
            } else if constexpr (std::is_same_v<M, ProviderTermination>) {
                // Not an event here: read_provider turns it into the last Paused event and then
                // stops reading.
                out.end_reason = m.message.value_or(m.reason.value_or("o provedor encerrou a sessão"));
            } else {
                // Reached by both spellings of the error message, which have the same fields.
                paused(m.error, m.message);
            }
        },
        message->value);
    return out;
}

asio::awaitable<ConnectResult> connect_assemblyai(std::string url, std::string token, std::uint32_t sample_rate) {
    auto address = detail::parse_address(room_address(url, token));
    if (!address) co_return SttError{SttError::Kind::BadUrl, {}};
    // A sample_rate of 0 leaves the choice to the address, and then to the default rate.
    auto rate = sample_rate != 0 ? sample_rate : rate_of(url);
    // It carries a recording's audio: on the audio lane, whose one thread is its strand, as the
    // room socket does.
    asio::any_io_executor strand = lib::Runtime::here().audio_executor();
    // The whole opening runs on the strand, and the caller waits here for its result. The address
    // is moved in, so the new coroutine does not refer to a local of this one.
    co_return co_await asio::co_spawn(strand, open_provider(std::move(*address), rate, strand), asio::use_awaitable);
}

} // namespace zel::stt
