// The dictation socket's messages, its address and its closing reasons.
#include "dictation/dictation.hpp"

#include "stt/stt.hpp"

#include <array>
#include <limits>

namespace zel::dictation {

namespace {

std::optional<std::string> string_at(const json::Value& msg, std::string_view key) {
    auto* v = json::find(msg, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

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
            if constexpr (std::is_same_v<V, Turn>) {
                out["kind"] = "turn";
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

std::string language(std::string_view lang) { return lang.size() >= 2 && lang.starts_with("en") ? "en" : "pt"; }

std::string address(std::string_view url, std::string_view token, std::string_view lang) {
    return stt::with_query(stt::with_query(url, "token", token), "lang", lang);
}

std::optional<std::uint32_t> ready(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc || !doc->is_object() || string_at(*doc, "type") != "ready") return std::nullopt;
    auto* rate = json::find(*doc, "sampleRate");
    if (!rate) return 0u;
    std::uint64_t n = 0;
    if (rate->is_number_unsigned()) n = rate->get<std::uint64_t>();
    else if (rate->is_number_integer() && rate->get<std::int64_t>() > 0) n = static_cast<std::uint64_t>(rate->get<std::int64_t>());
    if (n > max_sample_rate) return 0u;
    return static_cast<std::uint32_t>(n);
}

std::optional<Turn> turn(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc || !doc->is_object() || string_at(*doc, "type") != "turn") return std::nullopt;
    auto body = string_at(*doc, "text");
    if (!body) return std::nullopt;
    Turn t;
    t.text = std::move(*body);
    if (auto* n = json::find(*doc, "turn")) {
        if (n->is_number_unsigned()) {
            auto u = n->get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                t.turn = static_cast<std::int64_t>(u);
        } else if (n->is_number_integer()) {
            t.turn = n->get<std::int64_t>();
        }
    }
    if (auto* f = json::find(*doc, "final"); f && f->is_boolean()) t.final = f->get<bool>();
    return t;
}

std::string_view end_code(std::string_view reason) {
    if (reason == "network") return "network";
    if (among(forbidden, reason)) return "dictation_forbidden";
    if (among(unavailable, reason)) return "dictation_unavailable";
    return "dictation_failed";
}

bool normal_end(std::string_view reason) {
    return reason == "silencio" || reason == "tempo" || reason == "stop" || reason == "saiu";
}

DictationEvent end_event(std::string_view reason) {
    if (normal_end(reason)) return {DictationEvent::End{std::string(reason)}};
    return {DictationEvent::Error{std::string(end_code(reason))}};
}

std::vector<std::uint8_t> le_bytes(std::span<const std::int16_t> samples) { return stt::to_le_bytes(samples); }

std::size_t batch_size(std::uint32_t rate) {
    auto n = static_cast<std::size_t>(rate / 10);
    return n < 2 ? 1 : n;
}

} // namespace zel::dictation
