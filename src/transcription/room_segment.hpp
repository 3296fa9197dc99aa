#pragma once
// Storing one final segment that came from a meeting's live room: once per room sequence
// number and text, announced with "transcription:segment" only when it is new. The recording's
// forwarder and the shared note's listener both store the room's segments here.
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/event.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zel::transcription {

// The payload of "transcription:segment".
struct SegmentoAoVivo {
    std::optional<std::int64_t> id;
    std::optional<std::string> speaker_label;
    std::optional<std::string> speaker; // left out when there is none
    std::string meeting_id;
    std::string turn;
    std::string source;
    std::int64_t at_ms = 0;
    std::string text;
    bool is_final = true;
};
constexpr auto describe(json::Tag<SegmentoAoVivo>) {
    using S = SegmentoAoVivo;
    return json::record<S>("LiveSegment", json::optional("id", &S::id),
                           json::optional("speakerLabel", &S::speaker_label),
                           json::optional("speaker", &S::speaker).omitted_when_empty(),
                           json::required("meetingId", &S::meeting_id), json::required("turn", &S::turn),
                           json::required("source", &S::source), json::required("atMs", &S::at_ms),
                           json::required("text", &S::text), json::required("isFinal", &S::is_final));
}

// Declared here; listed in the command table with the recording.
inline constexpr lib::Event<SegmentoAoVivo> transcription_segment{"transcription:segment"};

// Blocking (a store call): true when a new row was stored and announced.
bool gravar_trecho_da_sala(const lib::AppHandle& app, const std::string& meeting_id, std::int64_t room_seq,
                           const std::string& text, const std::optional<std::string>& speaker_label,
                           const std::optional<std::string>& speaker, bool adopt, std::int64_t at_ms);

} // namespace zel::transcription
