#pragma once
// The classification suggestion: from a meeting's title, the people invited and its current
// project, and from the workspace (projects with their people and clients, groups, meeting
// types) and the meetings already classified, up to three ways to classify the meeting, best
// first, each with the reasons that led to it.
//
// Pure functions: nothing is read or written, nothing fails, nothing is kept between calls.
// The text handling (normalisation, words, similarity, e-mail domains) is part of what the
// suggestion means: another normalisation would suggest differently.
#include "domain/json/describe.hpp"
#include "domain/records.hpp"
#include "storage/meeting_records.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zel::sugestao {

// ---- inputs ----------------------------------------------------------------------------------

// One person of a project who has an e-mail address.
struct ProjectPerson {
    std::string email;
    domain::Side side = domain::Side::Internal;
};

// A project of the workspace mirror.
struct Candidato {
    std::string id;
    std::string title;
    std::vector<ProjectPerson> people;
    std::optional<std::string> client; // the client's name
    bool current = false;              // still running
};

// A meeting already classified (newest first in the history).
using Passada = storage::HistoryEntry;

// An active meeting type with its path from the root of the type tree ("Pai › Filho").
struct Tipo {
    std::string id;
    std::string name;
    std::string path;
};

// A group by id: its project (none for a general group) and its name.
struct IndexedGroup {
    std::optional<std::string> project_id;
    std::string name;
};
using GroupIndex = std::map<std::string, IndexedGroup>;

// What is known of the meeting being classified.
struct MeetingInput {
    std::string title;
    std::vector<std::string> invitees;     // attendees' then guests' e-mails, as stored
    std::optional<std::string> project_id; // an empty text counts as none
    std::optional<std::string> user_email; // the signed-in user's
};

// What is known of the workspace.
struct WorkspaceInput {
    std::vector<Candidato> candidates;
    std::vector<Passada> history;
    std::vector<Tipo> types;
    GroupIndex groups;
};

// ---- outputs ---------------------------------------------------------------------------------

// A past meeting with a similar title was classified this way.
struct Historico {
    std::string titulo;
    std::int64_t quando = 0;
    friend bool operator==(const Historico&, const Historico&) = default;
};
// This many of the project's client-side and internal people are invited.
struct Convidados {
    std::uint64_t cliente = 0;
    std::uint64_t velmora = 0;
    friend bool operator==(const Convidados&, const Convidados&) = default;
};
// An invitee's e-mail domain is the domain of one of the project's client people.
struct Dominio {
    std::string dominio;
    friend bool operator==(const Dominio&, const Dominio&) = default;
};
// The title mentions a client's name, a project's title or a meeting type's name.
struct Titulo {
    std::string termo;
    friend bool operator==(const Titulo&, const Titulo&) = default;
};

struct Motivo {
    std::variant<Historico, Convidados, Dominio, Titulo> value;
    friend bool operator==(const Motivo&, const Motivo&) = default;

    static constexpr std::string_view ts_name = "Motivo";
    static constexpr std::string_view ts_form =
        "{ kind: \"historico\"; titulo: string; quando: number } | { kind: \"convidados\"; cliente: number; "
        "velmora: number } | { kind: \"dominio\"; dominio: string } | { kind: \"titulo\"; termo: string }";
};

// One way to classify the meeting; `tipo` is the type's path, not its bare name.
struct Sugestao {
    std::optional<std::string> project_id;
    std::optional<std::string> projeto;
    std::optional<std::string> cliente;
    std::optional<std::string> group_id;
    std::optional<std::string> grupo;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> tipo;
    std::vector<Motivo> motivos;
    friend bool operator==(const Sugestao&, const Sugestao&) = default;
};

// ---- the engine ------------------------------------------------------------------------------

// Lower case, Latin-1 accents folded, every run of other characters one space, no space at
// either end: 'Reunião: Projeto-X [ACME]' → 'reuniao projeto x acme'.
std::string normalizar(std::string_view text);

using Words = std::set<std::string>;

// The words of a text: its normalised pieces of at least two characters, without stop words
// and without pieces made only of ASCII digits.
Words palavras(std::string_view text);

// The Jaccard index of two word sets; 0 when either is empty.
double semelhanca(const Words& a, const Words& b);

// The lower-cased text after the last "@" when it holds a "."; none otherwise.
std::optional<std::string> dominio_de(std::string_view email);

// False for the user's own domain and for public mail providers.
bool dominio_util(std::string_view domain, const std::optional<std::string>& user_domain);

// A past meeting whose title is similar enough to the meeting's.
struct Similar {
    const Passada* past = nullptr;
    double similarity = 0;
};

// The meeting type for a suggestion in a scope (a project, or none): the one of the best
// similar meeting in that scope, else in any scope, else the type whose name's words all occur
// in the title (the most words; the later type on ties). None when nothing fits.
const Tipo* escolher_tipo(const std::vector<Similar>& similar, const std::optional<std::string>& scope,
                          const std::vector<Tipo>& types, const Words& title_words);

// Up to three suggestions, best first.
std::vector<Sugestao> sugerir(const MeetingInput& meeting, const WorkspaceInput& workspace);

// ---- JSON --------------------------------------------------------------------------------------

constexpr auto describe(json::Tag<Historico>) {
    return json::record<Historico>("Historico", json::required("titulo", &Historico::titulo),
                                   json::required("quando", &Historico::quando));
}
constexpr auto describe(json::Tag<Convidados>) {
    return json::record<Convidados>("Convidados", json::required("cliente", &Convidados::cliente),
                                    json::required("velmora", &Convidados::velmora));
}
constexpr auto describe(json::Tag<Dominio>) {
    return json::record<Dominio>("Dominio", json::required("dominio", &Dominio::dominio));
}
constexpr auto describe(json::Tag<Titulo>) {
    return json::record<Titulo>("Titulo", json::required("termo", &Titulo::termo));
}
constexpr auto describe(json::Tag<Motivo>) {
    return json::tagged<Motivo>("Motivo", "kind", &Motivo::value, {"historico", "convidados", "dominio", "titulo"});
}
constexpr auto describe(json::Tag<Sugestao>) {
    return json::record<Sugestao>("MeetingSuggestion", json::optional("projectId", &Sugestao::project_id),
                                  json::optional("projeto", &Sugestao::projeto),
                                  json::optional("cliente", &Sugestao::cliente),
                                  json::optional("groupId", &Sugestao::group_id),
                                  json::optional("grupo", &Sugestao::grupo),
                                  json::optional("meetingTypeId", &Sugestao::meeting_type_id),
                                  json::optional("tipo", &Sugestao::tipo),
                                  json::required("motivos", &Sugestao::motivos));
}

} // namespace zel::sugestao
