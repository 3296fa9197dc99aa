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

namespace zel::suggestions {

// ---- inputs ----------------------------------------------------------------------------------

// One person of a project who has an e-mail address.
struct ProjectPerson {
    std::string email;
    domain::Side side = domain::Side::Internal;
};

// A project of the workspace mirror.
struct Candidate {
    std::string id;
    std::string title;
    std::vector<ProjectPerson> people;
    std::optional<std::string> client; // the client's name
    bool current = false;              // still running
};

// A meeting already classified (newest first in the history).
using PastMeeting = storage::HistoryEntry;

// An active meeting type with its path from the root of the type tree ("Pai › Filho").
struct ActiveType {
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
    std::vector<Candidate> candidates;
    std::vector<PastMeeting> history;
    std::vector<ActiveType> types;
    GroupIndex groups;
};

// ---- outputs ---------------------------------------------------------------------------------

// A past meeting with a similar title was classified this way.
struct HistoryReason {
    std::string title;
    std::int64_t started_at_ms = 0;
    friend bool operator==(const HistoryReason&, const HistoryReason&) = default;
};
// This many of the project's client-side and internal people are invited.
struct InviteesReason {
    std::uint64_t client = 0;
    std::uint64_t internal = 0;
    friend bool operator==(const InviteesReason&, const InviteesReason&) = default;
};
// An invitee's e-mail domain is the domain of one of the project's client people.
struct DomainReason {
    std::string domain;
    friend bool operator==(const DomainReason&, const DomainReason&) = default;
};
// The title mentions a client's name, a project's title or a meeting type's name.
struct TitleReason {
    std::string term;
    friend bool operator==(const TitleReason&, const TitleReason&) = default;
};

struct Reason {
    std::variant<HistoryReason, InviteesReason, DomainReason, TitleReason> value;
    friend bool operator==(const Reason&, const Reason&) = default;

    static constexpr std::string_view ts_name = "SuggestionReason";
    static constexpr std::string_view ts_form =
        "{ kind: \"historico\"; titulo: string; quando: number } | { kind: \"convidados\"; cliente: number; "
        "velmora: number } | { kind: \"dominio\"; dominio: string } | { kind: \"titulo\"; termo: string }";
};

// One way to classify the meeting; `type_path` is the type's path, not its bare name.
struct Suggestion {
    std::optional<std::string> project_id;
    std::optional<std::string> project;
    std::optional<std::string> client;
    std::optional<std::string> group_id;
    std::optional<std::string> group;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> type_path;
    std::vector<Reason> reasons;
    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// ---- the engine ------------------------------------------------------------------------------

// Lower case, Latin-1 accents folded, every run of other characters one space, no space at
// either end: 'Reunião: Projeto-X [ACME]' → 'reuniao projeto x acme'.
std::string normalize(std::string_view text);

using Words = std::set<std::string>;

// The words of a text: its normalised pieces of at least two characters, without stop words
// and without pieces made only of ASCII digits.
Words words_of(std::string_view text);

// The Jaccard index of two word sets; 0 when either is empty.
double similarity_of(const Words& a, const Words& b);

// The lower-cased text after the last "@" when it holds a "."; none otherwise.
std::optional<std::string> domain_of(std::string_view email);

// False for the user's own domain and for public mail providers.
bool useful_domain(std::string_view domain, const std::optional<std::string>& user_domain);

// A past meeting whose title is similar enough to the meeting's.
struct Similar {
    const PastMeeting* past = nullptr;
    double similarity = 0;
};

// The meeting type for a suggestion in a scope (a project, or none): the one of the best
// similar meeting in that scope, else in any scope, else the type whose name's words all occur
// in the title (the most words; the later type on ties). None when nothing fits.
const ActiveType* choose_type(const std::vector<Similar>& similar, const std::optional<std::string>& scope,
                              const std::vector<ActiveType>& types, const Words& title_words);

// Up to three suggestions, best first.
std::vector<Suggestion> suggest(const MeetingInput& meeting, const WorkspaceInput& workspace);

// ---- JSON --------------------------------------------------------------------------------------

constexpr auto describe(json::Tag<HistoryReason>) {
    return json::record<HistoryReason>("Historico", json::required("titulo", &HistoryReason::title),
                                       json::required("quando", &HistoryReason::started_at_ms));
}
constexpr auto describe(json::Tag<InviteesReason>) {
    return json::record<InviteesReason>("Convidados", json::required("cliente", &InviteesReason::client),
                                        json::required("velmora", &InviteesReason::internal));
}
constexpr auto describe(json::Tag<DomainReason>) {
    return json::record<DomainReason>("Dominio", json::required("dominio", &DomainReason::domain));
}
constexpr auto describe(json::Tag<TitleReason>) {
    return json::record<TitleReason>("Titulo", json::required("termo", &TitleReason::term));
}
constexpr auto describe(json::Tag<Reason>) {
    return json::tagged<Reason>("SuggestionReason", "kind", &Reason::value, {"historico", "convidados", "dominio", "titulo"});
}
constexpr auto describe(json::Tag<Suggestion>) {
    return json::record<Suggestion>("MeetingSuggestion", json::optional("projectId", &Suggestion::project_id),
                                    json::optional("projeto", &Suggestion::project),
                                    json::optional("cliente", &Suggestion::client),
                                    json::optional("groupId", &Suggestion::group_id),
                                    json::optional("grupo", &Suggestion::group),
                                    json::optional("meetingTypeId", &Suggestion::meeting_type_id),
                                    json::optional("tipo", &Suggestion::type_path),
                                    json::required("motivos", &Suggestion::reasons));
}

} // namespace zel::suggestions
