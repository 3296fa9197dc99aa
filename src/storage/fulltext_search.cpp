// Full-text searches over the index the triggers keep: chats, the notebook with the
// meetings' notes and their whiteboards, and the sources of the chat's answers.
//
// Each search runs the match once to rank and once to cut snippets for the rows it
// returns. The kinds it wants are a range of document ids (fulltext::range_of_kind), so the
// index skips the others before anything is ranked, and it ranks its newest matches only
// (RankingLimits::candidates). Rows come back best first by bm25.
//
// A word of the match expression is a prefix ("orçamento"*). For the index, a prefix
// stands for every token that starts with it, and it gathers all of their documents before
// returning the first: a very common word costs every document that holds it. So a word
// that the vocabulary shows to be common is spelled out as the tokens it stands for
// ("orcamento" OR "orcamentos"), which the index walks newest first and stops, and the
// rank is the same bm25 with the vocabulary's document counts (grouped_bm25).
#include "storage/search.hpp"

#include "storage/schema.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

namespace zel::storage {

namespace {

struct Candidate {
    std::int64_t rowid;
    double score; // bm25: lower is better
};

// How a search runs its match expression: as given, or spelled out in tokens.
struct Plan {
    bool nothing = false;     // a word stands for no token at all: nothing matches
    std::string expression; // for MATCH
    bool grouped = false; // ranked by grouped_bm25 with the two lists below
    Blob phrase_groups;   // int32 per phrase of `expression`
    Blob documents;       // int64 per group: documents that hold a token of the group
};

template <class T>
void append(Blob& blob, T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    blob.insert(blob.end(), p, p + sizeof value);
}

// The words of a match expression as fulltext::match_expression writes it ("a"* "b"*); none for any
// other form.
std::optional<std::vector<std::string>> expression_words(std::string_view expression) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < expression.size()) {
        if (!out.empty()) {
            if (expression[i] != ' ') return std::nullopt;
            ++i;
        }
        if (i >= expression.size() || expression[i] != '"') return std::nullopt;
        const auto end = expression.find('"', i + 1);
        if (end == std::string_view::npos || end + 1 >= expression.size() || expression[end + 1] != '*') return std::nullopt;
        out.emplace_back(expression.substr(i + 1, end - i - 1));
        i = end + 2;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

Plan plan_match(Conn& c, std::string_view expression, std::string_view vocabulary, std::int64_t exact_up_to) {
    Plan as_given{false, std::string(expression), false, {}, {}};
    auto words = expression_words(expression);
    if (!words) return as_given;
    constexpr std::int64_t MAX_TOKENS = 1000; // a word that stands for more runs as given
    auto tokens_of = c.prepare("SELECT value FROM json_each(index_tokens(?1))");
    auto with_prefix = c.prepare("SELECT term, documents FROM " + std::string(vocabulary) +
                                 " WHERE term >= ?1 AND term < ?2 AND documents > 0 ORDER BY term LIMIT ?3");
    Plan plan;
    plan.grouped = true;
    std::int64_t most_common = 0;
    std::int32_t group = 0;
    for (const auto& word : *words) {
        std::vector<std::string> tokens;
        tokens_of.reset().bind(1, word);
        while (tokens_of.step()) tokens.push_back(tokens_of.text(0));
        if (tokens.size() != 1) return as_given; // not one token: the index reads it as a phrase
        // Every token of the vocabulary that starts with it, as the index's prefix match does.
        with_prefix.reset().bind(1, tokens[0]).bind(2, tokens[0] + "\xff").bind(3, MAX_TOKENS + 1);
        std::string alternatives;
        std::int64_t documents = 0;
        std::int64_t count = 0;
        while (with_prefix.step()) {
            alternatives += alternatives.empty() ? "\"" : " OR \"";
            alternatives += with_prefix.text(0);
            alternatives += '"';
            documents += with_prefix.int64(1);
            append(plan.phrase_groups, group);
            ++count;
        }
        if (count == 0) return Plan{true, {}, false, {}, {}};
        if (count > MAX_TOKENS) return as_given;
        if (!plan.expression.empty()) plan.expression += " AND ";
        plan.expression += "(" + alternatives + ")";
        append(plan.documents, documents);
        most_common = std::max(most_common, documents);
        ++group;
    }
    // Words this rare cost little as prefixes: the expression runs as given.
    if (most_common <= exact_up_to) return as_given;
    return plan;
}

// The kind code of a document id.
std::int64_t kind_code_of(std::int64_t rowid) { return rowid / fulltext::KIND_RANGE; }

std::string json_list(const std::vector<Candidate>& chosen) {
    std::string out = "[";
    for (const auto& e : chosen) {
        if (out.size() > 1) out += ',';
        out += std::to_string(e.rowid);
    }
    return out + "]";
}

// The best `limit` matches of `table` among its newest `candidates` matches with ids in
// [lo, hi] (and, when `kind_codes` is not empty, of those kinds), best first.
std::vector<Candidate> best_matches(Conn& c, std::string_view table, const Plan& plan, std::int64_t lo,
                                    std::int64_t hi, const std::vector<std::int64_t>& kind_codes, std::int64_t limit,
                                std::int64_t candidates) {
    if (limit <= 0 || plan.nothing) return {};
    const std::string t(table);
    std::string of_kind = "1";
    if (!kind_codes.empty()) {
        of_kind = "(rowid / " + std::to_string(fulltext::KIND_RANGE) + ") IN (";
        for (std::size_t k = 0; k < kind_codes.size(); ++k) of_kind += (k ? "," : "") + std::to_string(kind_codes[k]);
        of_kind += ")";
    }
    const std::string score = plan.grouped ? "grouped_bm25(" + t + ", ?4, ?5)" : "bm25(" + t + ")";
    auto st = c.prepare("SELECT rowid, CASE WHEN " + of_kind + " THEN " + score + " END FROM " + t + " WHERE " + t +
                        " MATCH ?1 AND rowid BETWEEN ?2 AND ?3 ORDER BY rowid DESC");
    st.bind(1, plan.expression).bind(2, lo).bind(3, hi);
    if (plan.grouped) st.bind(4, plan.phrase_groups).bind(5, plan.documents);
    std::vector<Candidate> seen;
    while (static_cast<std::int64_t>(seen.size()) < candidates && st.step()) {
        if (st.is_null(1)) continue;
        seen.push_back({st.int64(0), st.real(1)});
    }
    const auto n = std::min<std::size_t>(seen.size(), static_cast<std::size_t>(limit));
    std::partial_sort(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(n), seen.end(),
                      [](const Candidate& a, const Candidate& b) {
                          if (a.score != b.score) return a.score < b.score;
                          return a.rowid > b.rowid;
                      });
    seen.resize(n);
    return seen;
}

// A row that matches more often than this gets the snippet of the window around its first
// match instead of the index's own, whose cost grows with the square of the matches (a note of
// 100 KB holding the word 4,000 times took a quarter of a second).
constexpr int INDEX_SNIPPET_MATCHES = 64;

// The index's snippet of each chosen document (the text around the matched terms, each
// between U+0002 and U+0003, "…" at cuts, at most 12 tokens).
std::map<std::int64_t, std::string> snippets_of(Conn& c, const Plan& plan, const std::vector<Candidate>& chosen) {
    std::map<std::int64_t, std::string> out;
    if (chosen.empty()) return out;
    auto [lowest, highest] = std::minmax_element(chosen.begin(), chosen.end(),
                                                 [](const auto& a, const auto& b) { return a.rowid < b.rowid; });
    // The snippet is cut only for the chosen rows: the rows in between are only stepped over.
    auto st = c.query("SELECT rowid, CASE WHEN rowid IN (SELECT value FROM json_each(?4)) THEN"
                      " CASE WHEN match_instances(busca_documentos) <= ?5"
                      " THEN snippet(busca_documentos, 0, char(2), char(3), '…', 12)"
                      " ELSE first_match_snippet(busca_documentos, 0, char(2), char(3), '…', 12) END END"
                      " FROM busca_documentos WHERE busca_documentos MATCH ?1 AND rowid BETWEEN ?2 AND ?3",
                      plan.expression, lowest->rowid, highest->rowid, json_list(chosen),
                      static_cast<std::int64_t>(INDEX_SNIPPET_MATCHES));
    while (st.step()) {
        if (!st.is_null(1)) out.emplace(st.int64(0), st.text(1));
    }
    return out;
}

// (reference, snippet) of the chosen documents, best first; rows without a reference are
// dropped, then only the first row of each reference is kept.
std::vector<SearchHit> one_per_reference(const std::vector<Candidate>& chosen,
                                         const std::map<std::int64_t, std::string>& references,
                                         const std::map<std::int64_t, std::string>& snippets) {
    std::vector<SearchHit> out;
    std::unordered_set<std::string> seen_refs;
    for (const auto& e : chosen) {
        auto ref = references.find(e.rowid);
        auto snippet = snippets.find(e.rowid);
        if (ref == references.end() || snippet == snippets.end()) continue;
        if (ref->second.empty() || !seen_refs.insert(ref->second).second) continue;
        out.push_back({ref->second, snippet->second});
    }
    return out;
}

} // namespace

namespace fulltext {

std::vector<SearchHit> search_chats(Conn& c, std::string_view expression, std::int64_t limit, RankingLimits limits) {
    const auto [lo, hi] = range_of_kind("chat_msg");
    const auto plan = plan_match(c, expression, "search_vocabulary", limits.exact_up_to);
    const auto chosen = best_matches(c, "busca_documentos", plan, lo, hi, {}, limit, limits.candidates);
    std::map<std::int64_t, std::string> chats;
    // The message is joined by its row id (the reference is that id in decimal): joining on
    // the id cast to text would scan every message.
    auto st = c.query("SELECT i.id, m.chat_id FROM json_each(?1) e CROSS JOIN busca_ids i ON i.id = e.value"
                      " JOIN chat_messages m ON m.id = CAST(i.ref_id AS INTEGER) WHERE i.tipo = 'chat_msg'",
                      json_list(chosen));
    while (st.step()) chats.emplace(st.int64(0), st.text(1));
    return one_per_reference(chosen, chats, snippets_of(c, plan, chosen));
}

std::vector<SearchHit> search_notebook(Conn& c, std::string_view expression, std::int64_t limit, RankingLimits limits) {
    // The six kinds of the notebook are the ranges 1 to 6, side by side.
    const auto lo = range_of_kind("notebook").first;
    const auto hi = range_of_kind("lousa_shared").second;
    const auto plan = plan_match(c, expression, "search_vocabulary", limits.exact_up_to);
    const auto chosen = best_matches(c, "busca_documentos", plan, lo, hi, {}, limit, limits.candidates);
    std::map<std::int64_t, std::string> references;
    auto st = c.query(
        "SELECT i.id, CASE i.tipo WHEN 'notebook' THEN i.ref_id "
        "WHEN 'notes' THEN 'privada:' || i.ref_id WHEN 'shared' THEN 'compartilhada:' || i.ref_id "
        "WHEN 'lousa_notebook' THEN w.owner_id WHEN 'lousa_notes' THEN 'privada:' || w.owner_id "
        "WHEN 'lousa_shared' THEN 'compartilhada:' || w.owner_id END "
        "FROM json_each(?1) e CROSS JOIN busca_ids i ON i.id = e.value LEFT JOIN whiteboard_snapshots w "
        "ON i.tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND w.id = i.ref_id "
        "WHERE i.tipo IN ('notebook', 'lousa_notebook', 'notes', 'lousa_notes', 'shared', 'lousa_shared')",
        json_list(chosen));
    while (st.step()) references.emplace(st.int64(0), st.is_null(1) ? std::string() : st.text(1));
    return one_per_reference(chosen, references, snippets_of(c, plan, chosen));
}

SearchHits search_sources(Conn& c, std::string_view expression, std::int64_t transcript_limit, std::int64_t document_limit,
                          const std::vector<std::string>& kinds, RankingLimits limits) {
    SearchHits out;
    if (transcript_limit > 0) {
        const auto plan = plan_match(c, expression, "search_vocabulary_transcript", limits.exact_up_to);
        const auto chosen =
            best_matches(c, "busca_transcricao", plan, INT64_MIN, INT64_MAX, {}, transcript_limit, limits.candidates);
        std::map<std::int64_t, std::string> meetings;
        auto st = c.query("SELECT s.id, s.meeting_id FROM json_each(?1) e"
                          " CROSS JOIN transcript_segments s ON s.id = e.value",
                          json_list(chosen));
        while (st.step()) meetings.emplace(st.int64(0), st.text(1));
        for (const auto& e : chosen) {
            if (auto r = meetings.find(e.rowid); r != meetings.end()) out.transcript.emplace_back(e.rowid, r->second);
        }
    }
    if (document_limit > 0 && !kinds.empty()) {
        std::vector<std::int64_t> kind_codes;
        std::int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (const auto& kind : kinds) {
            const auto [a, b] = range_of_kind(kind);
            kind_codes.push_back(kind_code_of(a));
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        const auto plan = plan_match(c, expression, "search_vocabulary", limits.exact_up_to);
        const auto chosen =
            best_matches(c, "busca_documentos", plan, lo, hi, kind_codes, document_limit, limits.candidates);
        std::map<std::int64_t, std::pair<std::string, std::string>> documents;
        auto st = c.query("SELECT i.id, i.tipo, i.ref_id FROM json_each(?1) e CROSS JOIN busca_ids i ON i.id = e.value",
                          json_list(chosen));
        while (st.step()) documents.emplace(st.int64(0), std::pair{st.text(1), st.text(2)});
        for (const auto& e : chosen) {
            auto d = documents.find(e.rowid);
            if (d == documents.end()) continue;
            if (std::find(kinds.begin(), kinds.end(), d->second.first) == kinds.end()) continue;
            out.documents.push_back(d->second);
        }
    }
    return out;
}

} // namespace fulltext

Result<std::vector<SearchHit>> Search::chat_search(std::string_view expression, std::int64_t limit) {
    const auto limits = limits_;
    return read([&](Conn& c) { return fulltext::search_chats(c, expression, limit, limits); });
}

Result<std::vector<SearchHit>> Search::notebook_search(std::string_view expression, std::int64_t limit) {
    const auto limits = limits_;
    return read([&](Conn& c) { return fulltext::search_notebook(c, expression, limit, limits); });
}

Result<SearchHits> Search::search_hits(std::string_view expression, std::int64_t transcript_limit,
                                       std::int64_t document_limit, const std::vector<std::string>& kinds) {
    const auto limits = limits_;
    // Both searches see one state of the database.
    return read([&](Conn& c) {
        return fulltext::search_sources(c, expression, transcript_limit, document_limit, kinds, limits);
    });
}

} // namespace zel::storage
