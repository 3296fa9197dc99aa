// The dictation socket's messages, its address and its closing reasons.
#include "dictation/dictation.hpp"

#include "stt/stt.hpp"

#include <array>

namespace zel::dictation {

namespace {

// Closing reasons are compared whole and case-sensitively, and end_code turns each list into one
// interface code. A reason in neither list, other than "network", falls through to
// "dictation_failed".
constexpr std::array<std::string_view, 3> forbidden{"forbidden", "sem_permissao", "nao_autorizado"};
constexpr std::array<std::string_view, 9> unavailable{"invalido",        "expirado",        "sem_token",
                                                      "stt_sessao",      "incompleto",      "stt_timeout",
                                                      "stt_indisponivel", "stt_recusou_token", "ditado_nao_configurado"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view reason) {
    for (auto r : list)
        if (r == reason) return true;
    return false;
}

} // namespace

json::Value write_json(const DictationEvent& event) {
    json::Value out = json::Value::object();
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // The branches are chosen at compile time for each alternative of the variant. The
            // last one takes whatever is neither a Turn nor an End, so a new alternative needs its
            // own branch before it.
            if constexpr (std::is_same_v<V, Turn>) {
                out["kind"] = "turn";
                // The key is written even without a number, as null, because the interface's type
                // declares `number | null` and not an optional key.
                out["turn"] = v.turn ? json::Value(*v.turn) : json::Value(nullptr);
                out["text"] = v.text;
                out["final"] = v.final;
            } else if constexpr (std::is_same_v<V, DictationEvent::End>) {
                out["kind"] = "end";
                out["reason"] = v.reason;
            } else {
                out["kind"] = "error";
                out["code"] = v.code;
            }
        },
        event.value);
    return out;
}

// Only the first two letters count, in lower case: "en-US" gives "en", while "EN", "fr" and an
// empty text give "pt".
std::string language(std::string_view lang) { return lang.size() >= 2 && lang.starts_with("en") ? "en" : "pt"; }

std::string address(std::string_view url, std::string_view token, std::string_view lang) {
    return stt::with_query(stt::with_query(url, "token", token), "lang", lang);
}

// The service's messages, declared once like the room's: one described record per "type",
// read by one tagged reader. Keys are lenient (a missing or mistyped value takes the default)
// but a turn's text, without which a turn says nothing.
struct ReadyMessage {
    std::uint64_t sample_rate = 0;
};
struct ServiceMessage {
    std::variant<ReadyMessage, Turn> value;
};

constexpr auto describe(json::Tag<ReadyMessage>) {
    // A missing rate reads as 0, which ready() hands on as "a ready without a usable rate" rather
    // than as no message.
    return json::record<ReadyMessage>("ReadyMessage", json::lenient("sampleRate", &ReadyMessage::sample_rate));
}
constexpr auto describe(json::Tag<Turn>) {
    return json::record<Turn>("Turn", json::lenient("turn", &Turn::turn), json::required("text", &Turn::text),
                              json::lenient("final", &Turn::final));
}
constexpr auto describe(json::Tag<ServiceMessage>) {
    // The names stand in the order of the variant's alternatives, "ready" for ReadyMessage and
    // "turn" for Turn; keep both lists in step.
    return json::tagged<ServiceMessage>("ServiceMessage", "type", &ServiceMessage::value, {"ready", "turn"});
}

namespace {

// A message of the service: nothing for a text that is no JSON object with a "type" the
// service sends, or a turn without its text.
std::optional<ServiceMessage> read_message(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto read = json::from_value<ServiceMessage>(*doc);
    if (!read) return std::nullopt;
    return std::move(*read);
}

} // namespace

std::optional<std::uint32_t> ready(std::string_view text) {
    auto message = read_message(text);
    // Null both for an unreadable text and for a well-formed turn, so the caller can offer the
    // same text to ready() and turn() in any order.
    const auto* ready = message ? std::get_if<ReadyMessage>(&message->value) : nullptr;
    if (!ready) return std::nullopt;
    // Compared in 64 bits before the cast narrows it: 4294983296 would otherwise wrap to a
    // plausible 16000.
    if (ready->sample_rate > max_sample_rate) return 0u;
    return static_cast<std::uint32_t>(ready->sample_rate);
}

std::optional<Turn> turn(std::string_view text) {
    auto message = read_message(text);
    auto* turn = message ? std::get_if<Turn>(&message->value) : nullptr;
    if (!turn) return std::nullopt;
    return std::move(*turn);
}

// Expects a reason that normal_end has refused: "stop" given here would come out as
// "dictation_failed".
std::string_view end_code(std::string_view reason) {
    if (reason == "network") return "network";
    if (among(forbidden, reason)) return "dictation_forbidden";
    if (among(unavailable, reason)) return "dictation_unavailable";
    return "dictation_failed";
}

bool normal_end(std::string_view reason) {
    return reason == "silencio" || reason == "tempo" || reason == "stop" || reason == "saiu";
}

// The normal reasons are tested first and keep their text: "tempo" gives an End with "tempo".
// Others keep only their code: "expirado" gives an Error with "dictation_unavailable".
DictationEvent end_event(std::string_view reason) {
    if (normal_end(reason)) return {DictationEvent::End{std::string(reason)}};
    return {DictationEvent::Error{std::string(end_code(reason))}};
}

std::vector<std::uint8_t> le_bytes(std::span<const std::int16_t> samples) { return stt::to_le_bytes(samples); }

std::size_t batch_size(std::uint32_t rate) {
    // Integer division: 16000 gives 1600 samples, and a rate of 0 to 9 gives 0, which the next
    // line raises to 1 so that a frame is not empty.
    auto n = static_cast<std::size_t>(rate / 10);
    return n < 2 ? 1 : n;
}

} // namespace zel::dictation
