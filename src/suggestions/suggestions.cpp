/*
 * Scores ways to classify a meeting by comparing its title and invitees with the workspace. Titles
 * become word sets through normalize and words_of, and similarity_of picks the past meetings that
 * resemble the new one. suggest then adds up points per project, adds project-less groups for an
 * unclassified meeting, and falls back to a bare meeting type when neither gave a result. best_of
 * and choose_type settle which past meeting supplies the reason, group and type. The scored
 * entries are sorted and cut relative to the best one, so the weights matter only in proportion to
 * each other and to the minimum score.
 */
#include "suggestions/suggestions.hpp"

#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <compare>

namespace zel::suggestions {

namespace {

// Two shared words out of four distinct ones give exactly 0.5, which still counts as similar.
constexpr double MIN_SIMILARITY = 0.5;
// With similarity between 0.5 and 1, a history match is worth 5 to 10 points, so it passes
// MIN_PROJECT_SCORE without other evidence.
constexpr double HISTORY_WEIGHT = 10.0;
// Limits the points, not the numbers reported: at most 12 points come from client people and 3
// from internal ones.
constexpr std::uint64_t MAX_COUNTED = 3;
constexpr double CLIENT_INVITEE_WEIGHT = 4.0;
constexpr double INTERNAL_INVITEE_WEIGHT = 1.0;
constexpr double DOMAIN_WEIGHT = 3.0;
constexpr double CLIENT_IN_TITLE_WEIGHT = 4.0;
// One matching word gives 1.5 and is too little for a project by itself; two give 3.0, which
// reaches both the cap and the minimum score.
constexpr double PROJECT_WORD_WEIGHT = 1.5;
constexpr double PROJECT_WORDS_CAP = 3.0;
constexpr double MIN_PROJECT_SCORE = 3.0;
constexpr double CUT = 0.6;
constexpr std::size_t MAX_SUGGESTIONS = 3;

// Compared with normalised pieces, so an entry must be lower case and without accents to match.
// The array size has to follow the number of entries: too small does not compile, too large adds
// empty entries.
constexpr std::array<std::string_view, 31> STOP_WORDS = {
    "de",  "da",   "do",  "das",  "dos",     "e",       "a",    "o",     "as",   "os", "em",
    "no",  "na",   "nos", "nas",  "para",    "pra",     "com",  "por",   "um",   "uma", "the",
    "and", "of",   "to",  "with", "reuniao", "meeting", "call", "teams", "sobre"};

// Matched as whole domains in lower case, so a subdomain of a listed provider is not covered.
constexpr std::array<std::string_view, 9> PUBLIC_PROVIDERS = {
    "live.com",   "gmail.com",   "yahoo.com",   "icloud.com",  "uol.com.br",
    "bol.com.br", "outlook.com", "hotmail.com", "yahoo.com.br"};

// Counts decoded characters instead of bytes, so that one accented or non-Latin letter does not
// pass a minimum length of two. next_char moves i forward, which is what ends the loop.
std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        lib::utf8::next_char(text, i);
        ++n;
    }
    return n;
}

// Trimmed and lower-cased as a whole text (e-mail addresses).
std::string trimmed_lower(std::string_view text) { return storage::lowercase(lib::trim(text)); }

// Kept by the normalisation: letters and numbers of any script.
bool kept(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    const auto ch = static_cast<UChar32>(c);
    // Beyond ASCII the Unicode alphabetic property decides first; the number categories then add
    // digits of other scripts, letter-like numerals and signs such as a superscript two.
    if (u_isUAlphabetic(ch)) return true;
    switch (u_charType(ch)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
    }
}

// The full lower-case mapping of one character, taken alone: the simple mapping, except for
// "İ", the one character whose unconditional full mapping differs ("i" and a combining dot).
void append_lower(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>((c >= U'A' && c <= U'Z') ? c + 32 : c);
    } else if (c == 0x0130) {
        out += 'i';
        lib::utf8::append(out, 0x0307);
    } else {
        lib::utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
}

bool ascii_digits_only(std::string_view word) {
    // True for an empty text as well; words_of tests the length first, so no empty piece gets
    // here. "2024" is dropped as a word while "q3" stays.
    return std::all_of(word.begin(), word.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

std::string without_spaces(std::string_view text) {
    std::string out;
    for (char ch : text)
        if (ch != ' ') out += ch;
    return out;
}

// The bracket terms of the raw title: each "[…]" normalised, in order, empty ones left out.
std::vector<std::string> bracket_terms(std::string_view title) {
    std::vector<std::string> terms;
    std::size_t from = 0;
    for (;;) {
        const auto open = title.find('[', from);
        if (open == std::string_view::npos) break;
        // The first closing bracket ends the term, so "[a [b]" yields "a b". An opening bracket
        // without a closing one ends the search.
        const auto close = title.find(']', open + 1);
        if (close == std::string_view::npos) break;
        auto term = normalize(title.substr(open + 1, close - open - 1));
        if (!term.empty()) terms.push_back(std::move(term));
        from = close + 1;
    }
    return terms;
}

// Whether the title mentions the client's name: as whole words of the title, or inside a
// bracket term once spaces are dropped (the shorter of the two at least three characters).
bool mentions_client(const std::string& normalised_title, const std::vector<std::string>& brackets,
                     std::string_view client) {
    const std::string name = normalize(client);
    // A client name that normalises to nothing or to a single character would match far too many
    // titles.
    if (characters(name) < 2) return false;
    // The added spaces let a name match at either end of the title while still requiring whole
    // words: "acme" is found in "call acme" but not in "acmes review".
    if (contains(" " + normalised_title + " ", " " + name + " ")) return true;
    const std::string joined_name = without_spaces(name);
    for (const auto& term : brackets) {
        const std::string joined_term = without_spaces(term);
        // Size in bytes is the right measure here, since a text can contain another only if it has
        // at least as many bytes. "[AcmeCorp]" thus matches the client "Acme Corp", and "[ACM]"
        // matches "Acme".
        const bool term_shorter = joined_term.size() <= joined_name.size();
        const std::string& shorter = term_shorter ? joined_term : joined_name;
        const std::string& longer = term_shorter ? joined_name : joined_term;
        if (characters(shorter) >= 3 && contains(longer, shorter)) return true;
    }
    return false;
}

// The best entry of the similar history among those that `fits` accepts: the highest
// similarity, then the later start, then the later place in the history.
template <class Fits>
const Similar* best_of(const std::vector<Similar>& similar, Fits fits) {
    // The result points into the vector passed in, so that vector must not grow or go away while
    // the result is in use. Null means that no entry was accepted.
    const Similar* best = nullptr;
    for (const auto& s : similar) {
        if (!fits(*s.past)) continue;
        // The >= on the start time lets a later entry replace an equal one.
        if (best == nullptr || s.similarity > best->similarity ||
            (s.similarity == best->similarity && s.past->started_at_ms >= best->past->started_at_ms)) {
            best = &s;
        }
    }
    return best;
}

bool equals(const std::optional<std::string>& a, const std::string& b) { return a && *a == b; }

Reason history_reason(const PastMeeting& p) { return Reason{HistoryReason{p.title, p.started_at_ms}}; }

void set_type(Suggestion& s, const ActiveType* type) {
    // Without a type both fields stay unset, so callers can pass the result of choose_type
    // straight on.
    if (type == nullptr) return;
    s.meeting_type_id = type->id;
    s.type_path = type->path;
}

// Keeps the score beside the suggestion for sorting and cutting; it is dropped when the result is
// built.
struct Scored {
    Suggestion suggestion;
    double score = 0;
};

} // namespace

std::string normalize(std::string_view text) {
    // 1-2. Each character lower-cased on its own, then the accents folded.
    std::string lowered;
    lowered.reserve(text.size());
    // Lower-casing comes before the folding, so fold_accents receives lower-case letters. Taking
    // each character alone keeps the result independent of its neighbours.
    for (std::size_t i = 0; i < text.size();) append_lower(lib::utf8::next_char(text, i), lowered);
    const std::string folded = storage::fold_accents(lowered);
    // 3-4. Letters and numbers kept; every run of anything else one space, none at the start.
    std::string out;
    out.reserve(folded.size());
    bool after_separator = false;
    for (std::size_t i = 0; i < folded.size();) {
        const char32_t c = lib::utf8::next_char(folded, i);
        if (kept(c)) {
            lib::utf8::append(out, c);
            // Clearing the flag lets the next separator add a space again. While it is set,
            // further separators add nothing, so ": " or " - " leaves one space.
            after_separator = false;
        } else if (!out.empty() && !after_separator) {
            out += ' ';
            after_separator = true;
        }
    }
    // 5. None at the end.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

Words words_of(std::string_view text) {
    Words out;
    const std::string normalised = normalize(text);
    std::size_t start = 0;
    while (start < normalised.size()) {
        auto end = normalised.find(' ', start);
        if (end == std::string::npos) end = normalised.size();
        // A view into the local normalised text; emplace makes the copy that outlives this call.
        const std::string_view piece(normalised.data() + start, end - start);
        // "Reunião: Projeto-X 2024" leaves just "projeto": "reuniao" is a stop word, "x" is too
        // short and "2024" is all digits.
        if (characters(piece) >= 2 && std::find(STOP_WORDS.begin(), STOP_WORDS.end(), piece) == STOP_WORDS.end() &&
            !ascii_digits_only(piece)) {
            out.emplace(piece);
        }
        start = end + 1;
    }
    return out;
}

double similarity_of(const Words& a, const Words& b) {
    // Two empty sets would otherwise divide zero by zero, and titles without useful words would
    // have no defined similarity.
    if (a.empty() || b.empty()) return 0;
    std::size_t common = 0;
    for (const auto& w : a) common += b.count(w);
    // Shared words sit in both sizes, so they are subtracted once. Sets of three and two words
    // with two in common give 2 / (3 + 2 - 2), about 0.67.
    return static_cast<double>(common) / static_cast<double>(a.size() + b.size() - common);
}

std::optional<std::string> domain_of(std::string_view email) {
    const auto at = email.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    std::string domain = trimmed_lower(email.substr(at + 1));
    if (domain.find('.') == std::string::npos) return std::nullopt;
    return domain;
}

bool useful_domain(std::string_view domain, const std::optional<std::string>& user_domain) {
    // The comparison is exact, so both sides must already be lower case, as domain_of returns
    // them. Colleagues share the user's domain, which therefore says nothing about a client.
    if (user_domain && domain == *user_domain) return false;
    return std::find(PUBLIC_PROVIDERS.begin(), PUBLIC_PROVIDERS.end(), domain) == PUBLIC_PROVIDERS.end();
}

const ActiveType* choose_type(const std::vector<Similar>& similar, const std::optional<std::string>& scope,
                              const std::vector<ActiveType>& types, const Words& title_words) {
    // Looks an id up among the types given and returns null for a missing or unlisted one. A past
    // meeting whose type is no longer listed is thus passed over, and the search goes on to the
    // next best.
    auto known = [&](const std::optional<std::string>& id) -> const ActiveType* {
        if (!id) return nullptr;
        for (const auto& t : types)
            if (t.id == *id) return &t;
        return nullptr;
    };
    // 1. The best similar meeting of the same scope with a known type.
    const auto* in_scope = best_of(similar, [&](const PastMeeting& p) {
        // With no scope, just the past meetings without a project qualify in this first step.
        const bool same_scope = scope ? p.project_id == scope : !p.project_id;
        return same_scope && known(p.meeting_type_id) != nullptr;
    });
    if (in_scope) return known(in_scope->past->meeting_type_id);
    // 2. Of any scope.
    const auto* any = best_of(similar, [&](const PastMeeting& p) { return known(p.meeting_type_id) != nullptr; });
    if (any) return known(any->past->meeting_type_id);
    // 3. The type whose name's words all occur in the title: the most words, the later on ties.
    const ActiveType* chosen = nullptr;
    std::size_t most = 0;
    for (const auto& t : types) {
        const auto name = words_of(t.name);
        // An empty word set would pass the all_of test below and match every title, for example
        // for a type named only with stop words.
        if (name.empty()) continue;
        const bool inside =
            std::all_of(name.begin(), name.end(), [&](const std::string& w) { return title_words.count(w) != 0; });
        if (inside && name.size() >= most) {
            chosen = &t;
            most = name.size();
        }
    }
    return chosen;
}

std::vector<Suggestion> suggest(const MeetingInput& meeting, const WorkspaceInput& workspace) {
    // The meeting's words, the user and the invitees.
    const Words t = words_of(meeting.title);
    const std::string n = normalize(meeting.title);
    const auto b = bracket_terms(meeting.title);
    std::optional<std::string> u;
    std::optional<std::string> u_domain;
    if (meeting.user_email) {
        u = trimmed_lower(*meeting.user_email);
        // Without a domain for the user, useful_domain has just the public providers to exclude.
        u_domain = domain_of(*u);
    }
    std::set<std::string> e;
    std::set<std::string> d; // ascending by bytes
    for (const auto& invitee : meeting.invitees) {
        auto email = trimmed_lower(invitee);
        // The user's own address is no evidence for a project. When it is unknown, u is empty and
        // equals no address.
        if (email.find('@') == std::string::npos || email == u) continue;
        // Has to run before the address is moved into e on the next statement.
        if (auto domain = domain_of(email); domain && useful_domain(*domain, u_domain)) d.insert(*domain);
        e.insert(std::move(email));
    }
    // Past this point an empty project id and a missing one are the same, and classified steers
    // the rest of the function.
    std::optional<std::string> own_project = meeting.project_id;
    if (own_project && own_project->empty()) own_project.reset();
    const bool classified = own_project.has_value();

    // The similar history, in the history's order.
    std::vector<Similar> h;
    for (const auto& p : workspace.history) {
        const double s = similarity_of(t, words_of(p.title));
        // h points into workspace.history, and the pointers stay good because the workspace is not
        // changed during the call.
        if (s >= MIN_SIMILARITY) h.push_back(Similar{&p, s});
    }

    std::vector<Scored> found;

    // Projects: the meeting's own, or the running ones for a meeting without a project.
    for (const auto& c : workspace.candidates) {
        // The meeting's own project is looked at even when it has ended; without one, ended
        // projects are left out.
        if (classified ? c.id != *own_project : !c.current) continue;
        Scored scored;
        auto& s = scored.suggestion;
        // History.
        if (const auto* best = best_of(h, [&](const PastMeeting& x) { return equals(x.project_id, c.id); })) {
            // A similarity of 0.5 adds 5 points and an identical word set adds 10.
            scored.score += HISTORY_WEIGHT * best->similarity;
            s.reasons.push_back(history_reason(*best->past));
        }
        // Invitees.
        std::uint64_t clients = 0;
        std::uint64_t internals = 0;
        std::set<std::string> client_domains;
        for (const auto& person : c.people) {
            const auto email = trimmed_lower(person.email);
            if (person.side == domain::Side::Client) {
                // Collected before the invitee test below, because the domain rule also needs
                // client people who are not invited themselves.
                if (auto domain = domain_of(email)) client_domains.insert(*domain);
            }
            if (email == u || e.count(email) == 0) continue;
            ++(person.side == domain::Side::Client ? clients : internals);
        }
        if (clients >= 1 || internals >= 1) {
            // Five client people and one internal person score 4 * 3 + 1 * 1 = 13, while the
            // reason still reports 5 and 1.
            scored.score += CLIENT_INVITEE_WEIGHT * static_cast<double>(std::min(clients, MAX_COUNTED)) +
                            INTERNAL_INVITEE_WEIGHT * static_cast<double>(std::min(internals, MAX_COUNTED));
            s.reasons.push_back(Reason{InviteesReason{clients, internals}});
        }
        // Domain, only when no client person was counted.
        if (clients == 0) {
            for (const auto& domain : d) {
                if (client_domains.count(domain) == 0) continue;
                scored.score += DOMAIN_WEIGHT;
                s.reasons.push_back(Reason{DomainReason{domain}});
                // One domain is enough: the first match in byte order gives the points and the
                // reason, which keeps the result the same from run to run.
                break;
            }
        }
        // Client name.
        if (c.client && mentions_client(n, b, *c.client)) {
            scored.score += CLIENT_IN_TITLE_WEIGHT;
            s.reasons.push_back(Reason{TitleReason{*c.client}});
        }
        // Project words that are not the client's.
        const auto project_words = words_of(c.title);
        const auto client_words = c.client ? words_of(*c.client) : Words{};
        std::size_t k = 0;
        // Client words are left out because the client rule above covers them. For the client
        // "Acme", the project "Acme Portal" and the title "Acme Portal kickoff", k is 1, and the
        // two rules give 4 + 1.5 = 5.5.
        for (const auto& w : t) k += project_words.count(w) != 0 && client_words.count(w) == 0 ? 1 : 0;
        if (k >= 1) {
            scored.score += std::min(PROJECT_WORD_WEIGHT * static_cast<double>(k), PROJECT_WORDS_CAP);
            s.reasons.push_back(Reason{TitleReason{c.title}});
        }
        // The meeting's own project is exempt from the minimum, so it can be suggested with a
        // score of 0 and no reasons, still carrying a group or type where one is found.
        if (!classified && scored.score < MIN_PROJECT_SCORE) continue;
        // Group and type.
        if (const auto* best = best_of(h, [&](const PastMeeting& x) {
                if (!equals(x.project_id, c.id) || !x.group_id) return false;
                auto g = workspace.groups.find(*x.group_id);
                return g != workspace.groups.end() && equals(g->second.project_id, c.id);
            })) {
            s.group_id = best->past->group_id;
            s.group = workspace.groups.at(*best->past->group_id).name;
        }
        set_type(s, choose_type(h, c.id, workspace.types, t));
        s.project_id = c.id;
        s.project = c.title;
        s.client = c.client;
        // s refers into scored, so its fields must be filled before this move.
        found.push_back(std::move(scored));
    }

    // Groups without a project, for a meeting without one.
    if (!classified) {
        // One entry per group, in the order the groups first turn up in the history. That order
        // survives the stable sort when scores are equal.
        std::vector<std::pair<std::string, const Similar*>> representatives;
        for (const auto& x : h) {
            const PastMeeting& past = *x.past;
            if (past.project_id || !past.group_id) continue;
            auto g = workspace.groups.find(*past.group_id);
            // The group may since have been removed from the index or be listed under a project;
            // neither can be offered as a general group.
            if (g == workspace.groups.end() || g->second.project_id) continue;
            auto it = std::find_if(representatives.begin(), representatives.end(),
                                   [&](const auto& r) { return r.first == *past.group_id; });
            if (it == representatives.end()) {
                representatives.emplace_back(*past.group_id, &x);
            } else if (x.similarity > it->second->similarity) {
                it->second = &x;
            }
        }
        // The scope is the same for all these groups, so one type serves them all.
        const ActiveType* type = representatives.empty() ? nullptr : choose_type(h, std::nullopt, workspace.types, t);
        for (const auto& [group, r] : representatives) {
            Scored scored;
            scored.suggestion.group_id = group;
            scored.suggestion.group = workspace.groups.at(group).name;
            set_type(scored.suggestion, type);
            scored.suggestion.reasons.push_back(history_reason(*r->past));
            // No minimum test is needed: h holds similarities from 0.5 up, so the score is at
            // least 5.
            scored.score = HISTORY_WEIGHT * r->similarity;
            found.push_back(std::move(scored));
        }
    }

    // Nothing else: a meeting type alone.
    if (found.empty()) {
        const ActiveType* type = choose_type(h, std::nullopt, workspace.types, t);
        if (type == nullptr) return {};
        Suggestion s;
        set_type(s, type);
        // If choose_type went by history, some similar meeting has this type and gives the reason,
        // though a more similar one from another scope may be named. If none has it, the type came
        // from the title's words.
        if (const auto* best = best_of(h, [&](const PastMeeting& x) { return equals(x.meeting_type_id, type->id); })) {
            s.reasons.push_back(history_reason(*best->past));
        } else {
            s.reasons.push_back(Reason{TitleReason{type->name}});
        }
        return {std::move(s)};
    }

    // Best first (ties: no project first, then by the project's title), then the cut.
    std::stable_sort(found.begin(), found.end(), [](const Scored& x, const Scored& y) {
        // strong_order gives doubles a total order, which the sort needs from its comparison.
        if (auto order = std::strong_order(x.score, y.score); order != 0) return order > 0;
        const auto& px = x.suggestion.project;
        const auto& py = y.suggestion.project;
        if (px.has_value() != py.has_value()) return !px.has_value();
        // Both projects are present or both absent here. Two absent ones compare as equal and keep
        // their earlier order.
        return px && *px < *py;
    });
    std::vector<Suggestion> out;
    // found has at least one entry, as the empty case returned above.
    const double first = found.front().score;
    for (auto& scored : found) {
        if (out.size() == MAX_SUGGESTIONS) break;
        // The first entry is exempt, so a best score of 0 still yields a suggestion. With a best
        // score of 10, an entry at 6 stays and one at 5 is dropped.
        if (!out.empty() && scored.score < CUT * first) continue;
        out.push_back(std::move(scored.suggestion));
    }
    return out;
}

} // namespace zel::suggestions
