/*
 * Turns a question into numbered excerpts from transcripts, notes and whiteboards. search()
 * reduces the question and the previous one to normalised words, which serve twice: as the store's
 * query and as the scoring list that picks paragraphs. The store answers with ids, so each hit is
 * read again from its meeting, note or whiteboard, and a record that has gone is dropped quietly.
 * Transcript hits become windows of neighbouring lines, while document hits go through
 * excerpt_of_document. Both lists are then interleaved under a common byte budget, and numbers are
 * given to the excerpts that fit.
 */
#include "chat/search.hpp"

#include "enhance/texts.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"
#include "storage/text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>

namespace zel::chat::search {

namespace {

using storage::StorageError;

// Compared after lower-casing and folding accents. (nos, esta and do are listed twice, as the
// list has always had them.)
constexpr std::array<std::string_view, 152> STOP_WORDS = {
    "a", "o", "as", "os", "um", "uma", "uns", "umas", "de", "do", "da", "dos", "das", "em", "no", "na", "nos",
    "nas", "por", "pelo", "pela", "para", "pra", "com", "sem", "que", "qual", "quais", "quando", "onde", "como",
    "quem", "porque", "se", "e", "ou", "mas", "foi", "ser", "sao", "era", "tem", "ter", "tinha", "ha", "eu", "voce",
    "ele", "ela", "nos", "eles", "elas", "meu", "minha", "meus", "minhas", "seu", "sua", "seus", "suas", "isso",
    "isto", "aquilo", "esse", "essa", "este", "esta", "sobre", "entre", "ate", "mais", "menos", "muito", "ja",
    "nao", "sim", "ao", "aos", "fiz", "fez", "foram", "estava", "esta", "estao", "tambem", "algum", "alguma",
    "alguns", "algumas", "coisa", "coisas", "quero", "saber", "lembra", "lembrar", "encontrar", "achar",
    "procurar", "busque", "mostre", "falamos", "falou", "falei", "disse", "dissemos", "conversamos",
    "combinamos", "reuniao", "reunioes", "nota", "notas", "anotacao", "anotacoes", "transcricao", "the", "an",
    "of", "to", "in", "on", "for", "with", "what", "which", "who", "when", "where", "how", "is", "are", "was",
    "were", "be", "do", "does", "did", "you", "we", "they", "it", "my", "our", "your", "me", "about", "and", "or",
    "but", "not", "meeting", "meetings", "notes"};

// True for a stop word. The word must already be normalised, because the list holds lower-case
// forms without accents. The set is built on the first call, and entries listed twice collapse
// into one.
bool empty(std::string_view word) {
    static const std::set<std::string_view> set(STOP_WORDS.begin(), STOP_WORDS.end());
    return set.contains(word);
}

// ASCII letters and digits, and what Unicode counts as alphabetic or numeric.
bool word_index(char32_t c) {
    // ASCII is settled here without asking ICU, which is consulted for the remaining characters.
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == lib::utf8::replacement) return false;
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}


std::string title_or_untitled(const std::string& title) {
    return lib::blank(title) ? std::string("sem título") : title;
}

// Two is the least width, not the most: 7 gives "07" and 100 stays "100". The buffer holds the
// longest 64-bit value with its sign and terminator.
std::string two(std::int64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(v));
    return buffer;
}

// "Reunião «T» · dd/mm/yyyy · what".
std::string meeting_label(const domain::Meeting& meeting, std::string_view what) {
    std::string label = "Reunião «" + title_or_untitled(meeting.title) + "» · " + data_utc(meeting.started_at_ms) +
                        " · ";
    label += what;
    return label;
}

// A note's read, where a note that no longer exists is none.
storage::Result<std::optional<storage::NotebookNote>> note_if_any(storage::Store& store, const std::string& id) {
    // A missing note arrives from the store as an error, whereas a missing meeting arrives as an
    // empty value. Turning NotFound into an empty value lets callers treat both alike and pass on
    // real failures.
    auto note = store.note_get(id);
    if (note) return std::optional<storage::NotebookNote>(std::move(*note));
    if (note.error() == StorageError::NotFound) return std::optional<storage::NotebookNote>();
    return note.error();
}

// Transcript excerpts, at most 8, meetings in the order of their best hit.
storage::Result<std::vector<Excerpt>> excerpts_from_transcripts(storage::Store& store,
                                                     const std::vector<std::pair<std::int64_t, std::string>>& hits) {
    // The map sorts by meeting id and would lose the ranking, so the order of first appearance is
    // kept apart. Hits (7, B), (9, A), (12, B) give the order B, A, with segments 7 and 12 under
    // B.
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::int64_t>> by_meeting;
    for (const auto& [segment, meeting] : hits) {
        auto& list = by_meeting[meeting];
        if (list.empty()) order.push_back(meeting);
        list.push_back(segment);
    }
    std::vector<Excerpt> out;
    for (const auto& meeting_id : order) {
        ZEL_TRY(auto meeting, store.get_meeting(meeting_id));
        if (!meeting) continue;
        ZEL_TRY(auto segments, store.list_segments(meeting_id));
        for (const auto& [first, last] : windows(by_meeting[meeting_id], segments)) {
            // The limit covers all meetings together, so reaching it ends the whole function, not
            // just this meeting.
            if (out.size() == MAX_TRANSCRIPT_EXCERPTS) return out;
            std::string text;
            for (auto i = first; i <= last; ++i) {
                if (i > first) text += '\n';
                text += enhance::transcript_line(segments[i]);
            }
            Excerpt t;
            t.kind = "transcript";
            t.ref_id = meeting->id;
            t.title = meeting->title;
            t.at_ms = meeting->started_at_ms;
            // The time is that of the window's first line, which can be up to three segments or
            // more before the hit itself when windows were merged.
            t.offset_ms = segments[first].at_ms;
            t.label = meeting_label(*meeting, "transcrição " + time_label(segments[first].at_ms));
            t.text = cut(text);
            out.push_back(std::move(t));
        }
    }
    return out;
}

} // namespace

// Question words and paragraphs both pass through here, so the substring test in best_paragraphs
// compares like with like. A change to the folding must also suit the spelling of STOP_WORDS.
std::string normalize(std::string_view text) { return storage::lower_unaccented(text); }

storage::Result<std::optional<Excerpt>> excerpt_of_document(storage::Store& store, const std::string& kind,
                                                    const std::string& ref_id,
                                                    const std::vector<std::string>& scoring) {
    using Maybe = std::optional<Excerpt>;
    Excerpt t;
    if (kind == "notes" || kind == "shared") {
        ZEL_TRY(auto meeting, store.get_meeting(ref_id));
        if (!meeting) return Maybe();
        // The private and the shared note belong to the same meeting record, so the kind decides
        // which of its two texts is read.
        const bool own = kind == "notes";
        t.kind = kind;
        t.ref_id = meeting->id;
        t.title = meeting->title;
        t.at_ms = meeting->started_at_ms;
        t.label = meeting_label(*meeting, own ? "sua nota privada" : "nota compartilhada");
        t.text = best_paragraphs(enhance::clean_note(own ? meeting->notes : meeting->shared_notes), scoring);
    } else if (kind == "notebook") {
        ZEL_TRY(auto note, note_if_any(store, ref_id));
        if (!note) return Maybe();
        t.kind = kind;
        t.ref_id = note->id;
        t.title = note->title;
        t.at_ms = note->updated_at_ms;
        t.label = "Anotação «" + title_or_untitled(note->title) + "»";
        t.text = best_paragraphs(enhance::clean_note(note->body), scoring);
    } else if (kind.starts_with("lousa_")) {
        // Here ref_id is the whiteboard's id, but the excerpt carries the id, title and time of
        // the owning note or meeting, so the source leads to the owner.
        ZEL_TRY(auto snapshot, store.whiteboard_snapshot(ref_id));
        // A whiteboard without text is still useful when it has a picture; it is dropped when it
        // has neither.
        if (!snapshot || (lib::blank(snapshot->text) && !snapshot->image)) return Maybe();
        // The owner recorded in the snapshot decides the resulting kind, not the suffix of the
        // kind passed in.
        if (snapshot->owner_kind == "notebook") {
            ZEL_TRY(auto note, note_if_any(store, snapshot->owner_id));
            // A whiteboard taken out of its note is not offered.
            if (!note || note->body.find(ref_id) == std::string::npos) return Maybe();
            t.kind = "lousa_notebook";
            t.ref_id = note->id;
            t.title = note->title;
            t.at_ms = note->updated_at_ms;
            t.label = "Lousa na anotação «" + title_or_untitled(note->title) + "»";
        } else if (snapshot->owner_kind == "notes" || snapshot->owner_kind == "shared") {
            ZEL_TRY(auto meeting, store.get_meeting(snapshot->owner_id));
            if (!meeting) return Maybe();
            const bool own = snapshot->owner_kind == "notes";
            // The same rule as for notebook notes: the meeting's note must still contain the
            // whiteboard's id. The stored text is searched, before any cleaning.
            if ((own ? meeting->notes : meeting->shared_notes).find(ref_id) == std::string::npos) return Maybe();
            t.kind = "lousa_" + snapshot->owner_kind;
            t.ref_id = meeting->id;
            t.title = meeting->title;
            t.at_ms = meeting->started_at_ms;
            t.label = meeting_label(*meeting, own ? "lousa da sua nota privada" : "lousa da nota compartilhada");
        } else {
            return Maybe();
        }
        t.text = lib::blank(snapshot->text) ? std::string("(só desenho à mão livre, sem texto: veja a imagem)")
                                              : cut(snapshot->text);
        t.image = std::move(snapshot->image);
    } else {
        return Maybe();
    }
    if (lib::blank(t.text)) return Maybe();
    return Maybe(std::move(t));
}

std::vector<std::string> query_words(std::string_view text) {
    // The runs below are views into this string, so it must outlive the loop; accepted words are
    // copied into the result. "Reunião 10 do orçamento?" yields "10" and "orcamento": "reuniao" is
    // a stop word and "do" is too short.
    const auto normal = normalize(text);
    std::vector<std::string> out;
    auto take = [&out](std::string_view run, std::size_t chars, bool digits) {
        // Length is counted in characters, not bytes. "10" passes because both are digits, while a
        // single digit or a two-letter word does not.
        if (chars < 2 || (chars == 2 && !digits)) return;
        if (empty(run) || std::find(out.begin(), out.end(), run) != out.end()) return;
        out.emplace_back(run);
    };
    std::size_t start = 0, chars = 0;
    bool digits = true;
    for (std::size_t i = 0; i < normal.size();) {
        // next_char moves i on, so the start of the character is kept: it marks where a run
        // begins, or where the previous one ends.
        const auto at = i;
        const char32_t c = lib::utf8::next_char(normal, i);
        if (word_index(c)) {
            if (chars == 0) start = at;
            ++chars;
            digits = digits && c >= '0' && c <= '9';
            continue;
        }
        if (chars > 0) take(std::string_view(normal).substr(start, at - start), chars, digits);
        chars = 0;
        digits = true;
    }
    // A run that reaches the end of the text has no separator after it to trigger the call above.
    if (chars > 0) take(std::string_view(normal).substr(start), chars, digits);
    return out;
}

std::optional<std::string> search_query(std::string_view question, const std::optional<std::string>& previous) {
    auto words = query_words(question);
    if (previous)
        for (auto& word : query_words(*previous))
            if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
    // Words of the question come first and so win the limited places: with 10 of them, 2 remain
    // for the previous question.
    if (words.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < words.size() && i < MAX_QUERY_WORDS; ++i) {
        if (i > 0) out += " OR ";
        // Words hold letters and digits alone, so none can close the quotes early. "10" and
        // "orcamento" become "10"* OR "orcamento"*.
        out.append("\"").append(words[i]).append("\"*");
    }
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> windows(const std::vector<std::int64_t>& hits,
                                                         const std::vector<domain::TranscriptSegment>& transcript) {
    std::map<std::int64_t, std::size_t> index;
    for (std::size_t i = 0; i < transcript.size(); ++i) index.emplace(transcript[i].id, i);
    std::vector<std::pair<std::size_t, std::size_t>> windows;
    for (auto id : hits) {
        auto found = index.find(id);
        if (found == index.end()) continue;
        const auto i = found->second;
        // The first test keeps the unsigned index from wrapping near the start. A found id proves
        // the transcript is not empty, so size() - 1 is valid.
        windows.emplace_back(i > SEGMENTS_AROUND ? i - SEGMENTS_AROUND : 0,
                             std::min(i + SEGMENTS_AROUND, transcript.size() - 1));
    }
    // Merging compares each window with the last merged one alone, which works just when they are
    // sorted by start.
    std::sort(windows.begin(), windows.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto& w : windows) {
        // The + 1 also joins windows that touch. Hits at indexes 2 and 9 give (0, 5) and (6, 12),
        // which become (0, 12); hits at 2 and 10 give (0, 5) and (7, 13), which stay apart.
        if (!merged.empty() && w.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, w.second);
        else
            merged.push_back(w);
    }
    return merged;
}

std::string best_paragraphs(std::string_view text, const std::vector<std::string>& scoring) {
    std::vector<std::string_view> paragraphs;
    // A text ending in a blank line brings `at` exactly to size(), where substr still returns an
    // empty view. After the last paragraph `at` becomes size() + 2 and the loop ends before substr
    // could throw.
    for (std::size_t at = 0; at <= text.size();) {
        auto end = text.find("\n\n", at);
        if (end == std::string_view::npos) end = text.size();
        if (auto piece = lib::trim(text.substr(at, end - at)); !piece.empty()) paragraphs.push_back(piece);
        at = end + 2;
    }
    struct Scored {
        std::size_t score;
        std::size_t position;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const auto normal = normalize(paragraphs[i]);
        std::size_t score = 0;
        // A word counts once per paragraph however often it occurs there, but a word listed twice
        // in `scoring` adds two points. Matches inside longer words count too.
        for (const auto& word : scoring)
            if (normal.find(word) != std::string::npos) ++score;
        if (score > 0) scored.push_back({score, i});
    }
    // With no match the opening of the note stands in for it, rebuilt from the trimmed paragraphs
    // and shortened without an ellipsis. An empty note gives an empty string, which
    // excerpt_of_document drops.
    if (scored.empty()) {
        std::string all;
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            if (i > 0) all += "\n\n";
            all += paragraphs[i];
        }
        return std::string(lib::utf8::first_chars(all, UNSCORED_NOTE_CHARS));
    }
    // Stability lets the earlier paragraph win a tie. Scores 1, 3, 0, 1 select positions 1 and 0,
    // and the second sort puts them back in reading order as 0, 1.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    if (scored.size() > 2) scored.resize(2);
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.position < b.position; });
    std::string out(paragraphs[scored[0].position]);
    if (scored.size() > 1) out.append("\n…\n").append(paragraphs[scored[1].position]);
    return cut(out);
}

std::string cut(std::string_view text) {
    if (!lib::utf8::longer_than(text, MAX_EXCERPT_CHARS)) return std::string(text);
    // The ellipsis comes on top of the limit, so a shortened text has 2,401 characters.
    return std::string(lib::utf8::first_chars(text, MAX_EXCERPT_CHARS)) + "…";
}

std::string data_utc(std::int64_t ms) {
    // Days since the epoch (floored), then the civil date of that day.
    std::int64_t days = ms / 86'400'000;
    // Division rounds toward zero, so times before 1970 need a step back: -1 ms gives day 0,
    // corrected to -1, which is 31/12/1969.
    if (ms % 86'400'000 < 0) --days;
    // Shifts day 0 to 1 March of year 0. With years starting in March, the leap day falls at the
    // end of a year and needs no special case below; a 400-year era has 146,097 days.
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const std::int64_t doe = days - era * 146'097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    // For 1,709,164,800,000 ms the day is 19,782, shifted 739,250: era 5, doe 8,765, yoe 23, doy
    // 365, mp 11. That gives day 29, month 2 and, since January and February belong to the next
    // civil year, 23 + 2000 + 1 = 2024.
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return two(day) + "/" + two(month) + "/" + std::to_string(year);
}

std::string time_label(std::int64_t offset_ms) {
    // Fractions of a second are dropped: 59,999 ms shows as "00:59", and 3,725,000 ms as
    // "01:02:05".
    const std::int64_t seconds = std::max<std::int64_t>(offset_ms, 0) / 1000;
    const auto h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0) return two(h) + ":" + two(m) + ":" + two(s);
    return two(m) + ":" + two(s);
}

storage::Result<std::vector<Excerpt>> search(storage::Store& store, std::string_view question,
                                            const std::optional<std::string>& previous,
                                            const std::vector<std::string>& kinds) {
    // 1-2.
    const auto query = search_query(question, previous);
    if (!query) return std::vector<Excerpt>{};
    // Repeats across the two questions are kept on purpose of weight: a word found in both scores
    // twice in best_paragraphs. This list is not held to the query's 12 words.
    auto scoring = query_words(question);
    if (previous)
        for (auto& word : query_words(*previous)) scoring.push_back(std::move(word));
    // 3.
    bool transcripts = false;
    std::vector<std::string> document_kinds;
    for (const auto& kind : kinds) {
        if (kind == "transcript") transcripts = true;
        else if (kind == "notes" || kind == "shared" || kind == "notebook") {
            // Asking for a kind of note also asks for the whiteboards drawn in it. Unknown kinds
            // are ignored.
            document_kinds.push_back(kind);
            document_kinds.push_back("lousa_" + kind);
        }
    }
    // 4.
    ZEL_TRY(auto hits, store.search_hits(*query, transcripts ? TRANSCRIPT_HITS : 0,
                                         document_kinds.empty() ? 0 : DOCUMENT_HITS, document_kinds));
    // 5.
    ZEL_TRY(auto from_transcripts, excerpts_from_transcripts(store, hits.transcript));
    // 6.
    std::vector<Excerpt> from_documents;
    for (const auto& [kind, ref_id] : hits.documents) {
        // Hits that yield no excerpt do not count here, so with 10 hits requested for 8 places,
        // two can fall away without shortening the list.
        if (from_documents.size() == MAX_DOCUMENT_EXCERPTS) break;
        ZEL_TRY(auto excerpt, excerpt_of_document(store, kind, ref_id, scoring));
        if (excerpt) from_documents.push_back(std::move(*excerpt));
    }
    // 7.
    std::vector<Excerpt> out;
    std::size_t total = 0;
    auto offer = [&](Excerpt& t) {
        // The budget counts bytes of the text, not the label. An excerpt that does not fit is
        // skipped and a later, shorter one may still go in; numbering on acceptance keeps 1, 2, 3
        // free of gaps.
        if (total + t.text.size() > MAX_TOTAL_BYTES) return;
        total += t.text.size();
        t.n = out.size() + 1;
        out.push_back(std::move(t));
    };
    // Taking one document and one transcript in turn keeps either list from using up the budget
    // first. When one list runs out, the rest of the other follows.
    for (std::size_t i = 0; i < std::max(from_documents.size(), from_transcripts.size()); ++i) {
        if (i < from_documents.size()) offer(from_documents[i]);
        if (i < from_transcripts.size()) offer(from_transcripts[i]);
    }
    return out;
}

} // namespace zel::chat::search
