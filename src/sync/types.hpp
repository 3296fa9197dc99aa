#pragma once
// The records in which the server describes rooms, their participants, transcripts and tips,
// and the bodies of the meeting upload. Read and write them with "domain/json/strict.hpp".
#include "domain/json/describe.hpp"
#include "domain/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::sync {

namespace json = zel::json;

// ---- Rooms --------------------------------------------------------------------------------------

// The state of one live room: every key optional, null the same as absent.
struct EstadoDaSala {
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> group_id;
    std::optional<bool> classification_hidden;
    std::optional<std::string> classified_at; // only its presence counts
    std::optional<std::string> enhanced_notes;
    std::optional<std::int64_t> enhanced_at_ms;

    friend bool operator==(const EstadoDaSala&, const EstadoDaSala&) = default;
};

constexpr auto describe(json::Tag<EstadoDaSala>) {
    return json::record<EstadoDaSala>("EstadoDaSala",
        json::optional("title", &EstadoDaSala::title),
        json::optional("projectId", &EstadoDaSala::project_id),
        json::optional("meetingTypeId", &EstadoDaSala::meeting_type_id),
        json::optional("groupId", &EstadoDaSala::group_id),
        json::optional("classificationHidden", &EstadoDaSala::classification_hidden),
        json::optional("classifiedAt", &EstadoDaSala::classified_at),
        json::optional("enhancedNotes", &EstadoDaSala::enhanced_notes),
        json::optional("enhancedAtMs", &EstadoDaSala::enhanced_at_ms));
}

// A room's state in a list of rooms: the same keys beside the room's id.
struct EstadoComId {
    std::string id;
    EstadoDaSala estado;

    friend bool operator==(const EstadoComId&, const EstadoComId&) = default;
};

json::Result<EstadoComId> read_json(json::Tag<EstadoComId>, const json::Value& value);
json::Value write_json(const EstadoComId& value);

// One participant of a room.
struct PresenteNaSala {
    std::string email;
    std::optional<std::string> name;
    bool present = false;

    friend bool operator==(const PresenteNaSala&, const PresenteNaSala&) = default;
};

constexpr auto describe(json::Tag<PresenteNaSala>) {
    return json::record<PresenteNaSala>("PresenteNaSala",
        json::required("email", &PresenteNaSala::email),
        json::optional("name", &PresenteNaSala::name),
        json::defaulted("present", &PresenteNaSala::present));
}

// One transcript segment as the room holds it (`absMs`: ms since the epoch).
struct TrechoDaSala {
    std::string source;
    std::string text;
    std::optional<std::string> speaker;
    std::optional<std::string> speaker_label;
    std::int64_t abs_ms = 0;

    friend bool operator==(const TrechoDaSala&, const TrechoDaSala&) = default;
};

constexpr auto describe(json::Tag<TrechoDaSala>) {
    return json::record<TrechoDaSala>("TrechoDaSala",
        json::required("source", &TrechoDaSala::source),
        json::required("text", &TrechoDaSala::text),
        json::optional("speaker", &TrechoDaSala::speaker),
        json::optional("speakerLabel", &TrechoDaSala::speaker_label),
        json::required("absMs", &TrechoDaSala::abs_ms));
}

// ---- Replies ------------------------------------------------------------------------------------

// The sweep's answer for one slice of rooms.
struct Apagadas {
    std::vector<std::string> deleted;
    std::optional<std::vector<EstadoComId>> rooms;
};

constexpr auto describe(json::Tag<Apagadas>) {
    return json::record<Apagadas>("Apagadas",
        json::required("deleted", &Apagadas::deleted),
        json::optional("rooms", &Apagadas::rooms));
}

struct Participantes {
    std::vector<PresenteNaSala> participants;
};

constexpr auto describe(json::Tag<Participantes>) {
    return json::record<Participantes>("Participantes", json::required("participants", &Participantes::participants));
}

struct TranscricaoDaSala {
    std::vector<TrechoDaSala> segments;
};

constexpr auto describe(json::Tag<TranscricaoDaSala>) {
    return json::record<TranscricaoDaSala>("TranscricaoDaSala",
                                           json::required("segments", &TranscricaoDaSala::segments));
}

struct DicasDoServidor {
    std::vector<domain::Tip> tips;
};

constexpr auto describe(json::Tag<DicasDoServidor>) {
    return json::record<DicasDoServidor>("DicasDoServidor", json::required("tips", &DicasDoServidor::tips));
}

// The server's mark of the segments it holds (absent: 0).
struct Marca {
    std::optional<std::int64_t> last_seq;
};

constexpr auto describe(json::Tag<Marca>) {
    return json::record<Marca>("Marca", json::optional("lastSeq", &Marca::last_seq));
}

// A refused upload: a copy under another id, or another reason.
struct Conflito {
    std::string error;
    std::optional<std::string> existing_id;
};

constexpr auto describe(json::Tag<Conflito>) {
    return json::record<Conflito>("Conflito",
        json::required("error", &Conflito::error),
        json::optional("existingId", &Conflito::existing_id));
}

// A refused room change.
struct Erro {
    std::string error;
};

constexpr auto describe(json::Tag<Erro>) { return json::record<Erro>("Erro", json::required("error", &Erro::error)); }

// The reply to an enhanced-notes write.
struct RespostaDaMelhorada {
    std::optional<std::string> error;
    std::optional<std::string> enhanced_notes;
    std::optional<std::int64_t> enhanced_at_ms;
};

constexpr auto describe(json::Tag<RespostaDaMelhorada>) {
    return json::record<RespostaDaMelhorada>("RespostaDaMelhorada",
        json::optional("error", &RespostaDaMelhorada::error),
        json::optional("enhancedNotes", &RespostaDaMelhorada::enhanced_notes),
        json::optional("enhancedAtMs", &RespostaDaMelhorada::enhanced_at_ms));
}

struct Custo {
    double usd = 0;
};

constexpr auto describe(json::Tag<Custo>) { return json::record<Custo>("Custo", json::required("usd", &Custo::usd)); }

// ---- The upload -----------------------------------------------------------------------------

// The meeting as it is uploaded: every key always written, absent values as null.
struct CorpoDoEnvio {
    std::string id;
    std::string title;
    std::int64_t started_at_ms = 0;
    std::string notes;
    std::string shared_notes;
    std::string enhanced_notes;
    std::optional<std::int64_t> enhanced_at_ms;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> live_meeting_id;
    std::vector<domain::Attendee> attendees;
    std::vector<domain::Person> present_people;
    std::int64_t segment_count = 0;
    std::int64_t last_seq = 0;
    std::vector<domain::Tip> tips;
    std::vector<domain::ChatMessage> messages;
};

constexpr auto describe(json::Tag<CorpoDoEnvio>) {
    return json::record<CorpoDoEnvio>("CorpoDoEnvio",
        json::required("id", &CorpoDoEnvio::id),
        json::required("title", &CorpoDoEnvio::title),
        json::required("startedAtMs", &CorpoDoEnvio::started_at_ms),
        json::required("notes", &CorpoDoEnvio::notes),
        json::required("sharedNotes", &CorpoDoEnvio::shared_notes),
        json::required("enhancedNotes", &CorpoDoEnvio::enhanced_notes),
        json::optional("enhancedAtMs", &CorpoDoEnvio::enhanced_at_ms),
        json::optional("projectId", &CorpoDoEnvio::project_id),
        json::optional("meetingTypeId", &CorpoDoEnvio::meeting_type_id),
        json::optional("liveMeetingId", &CorpoDoEnvio::live_meeting_id),
        json::required("attendees", &CorpoDoEnvio::attendees),
        json::required("presentPeople", &CorpoDoEnvio::present_people),
        json::required("segmentCount", &CorpoDoEnvio::segment_count),
        json::required("lastSeq", &CorpoDoEnvio::last_seq),
        json::required("tips", &CorpoDoEnvio::tips),
        json::required("messages", &CorpoDoEnvio::messages));
}

// One segment of a batch.
struct TrechoEnviado {
    std::int64_t seq = 0;
    domain::SpeakerSource source = domain::SpeakerSource::Them;
    std::int64_t at_ms = 0;
    std::string text;
    std::optional<std::string> speaker;
    std::optional<std::string> speaker_label;
};

constexpr auto describe(json::Tag<TrechoEnviado>) {
    return json::record<TrechoEnviado>("TrechoEnviado",
        json::required("seq", &TrechoEnviado::seq),
        json::required("source", &TrechoEnviado::source),
        json::required("atMs", &TrechoEnviado::at_ms),
        json::required("text", &TrechoEnviado::text),
        json::optional("speaker", &TrechoEnviado::speaker),
        json::optional("speakerLabel", &TrechoEnviado::speaker_label));
}

struct LoteDeTrechos {
    std::string meeting_id;
    std::vector<TrechoEnviado> items;
};

constexpr auto describe(json::Tag<LoteDeTrechos>) {
    return json::record<LoteDeTrechos>("LoteDeTrechos",
        json::required("meetingId", &LoteDeTrechos::meeting_id),
        json::required("items", &LoteDeTrechos::items));
}

} // namespace zel::sync
