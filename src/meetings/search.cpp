#include "meetings/search.hpp"

#include "lib/runtime.hpp"
#include "lib/utf8.hpp"
#include "meetings/answered.hpp"
#include "storage/meeting_rows.hpp"
#include "storage/store.hpp"
#include "storage/texto.hpp"

#include <algorithm>

namespace zel::meetings {

using boost::asio::awaitable;

namespace {

constexpr std::uint32_t default_hits = 12;
constexpr std::uint32_t most_hits = 200;
constexpr std::size_t before_word = 50;
constexpr std::size_t after_word = 100;

std::string unescaped(std::string_view escaped) {
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size() &&
            (escaped[i + 1] == '\\' || escaped[i + 1] == '%' || escaped[i + 1] == '_')) {
            ++i;
        }
        out += escaped[i];
    }
    return out;
}

// How many characters the lower-cased form of one character has ("İ" has two).
std::size_t lowered_length(char32_t c) {
    if (c < 0x80) return 1;
    return lib::utf8::decode(storage::minusculas(lib::utf8::encode(std::u32string(1, c)))).size();
}

// The text a hit's words were found in, read again: the column, or the meeting's first
// matching segment. None when it no longer matches.
std::optional<std::string> matched_text(storage::Conn& c, const storage::MeetingHit& hit,
                                        const std::vector<std::string>& patterns) {
    std::string sql;
    std::string conditions;
    auto add_conditions = [&](std::string_view column) {
        for (const auto& condition : storage::condicoes_like(column, patterns.size()))
            conditions.append(" AND ").append(condition);
    };
    switch (hit.field) {
    case storage::HitField::Title: return std::nullopt;
    case storage::HitField::Notes:
        add_conditions("notes");
        sql = "SELECT notes FROM meetings WHERE id = ?" + conditions;
        break;
    case storage::HitField::Shared:
        add_conditions("shared_notes");
        sql = "SELECT shared_notes FROM meetings WHERE id = ?" + conditions;
        break;
    case storage::HitField::Transcript:
        add_conditions("text");
        sql = "SELECT text FROM transcript_segments WHERE meeting_id = ?" + conditions + " ORDER BY at_ms, id LIMIT 1";
        break;
    }
    auto st = c.prepare(sql);
    int i = 0;
    st.bind(++i, hit.id);
    for (const auto& p : patterns) st.bind(++i, p);
    if (!st.step()) return std::nullopt;
    return st.text(0);
}

// The store cuts snippets where the lower-cased text has the word, which is not where the
// text as stored has it once lower-casing changed a length before it: each snippet is cut
// again from the text it came from.
storage::Result<void> cut_again(storage::Store& store, const std::string& query, std::vector<storage::MeetingHit>& hits) {
    const auto words = storage::termos_da_busca(query);
    if (words.empty()) return {};
    const auto patterns = storage::padroes_like(words);
    return store.with_conn([&](storage::Conn& c) {
        for (auto& hit : hits) {
            if (auto text = matched_text(c, hit, patterns)) hit.snippet = snippet_around(*text, words.front());
        }
    });
}

} // namespace

std::uint32_t search_limit(std::optional<std::uint32_t> limit) {
    if (!limit) return default_hits;
    return std::clamp(*limit, std::uint32_t{1}, most_hits);
}

std::string snippet_around(std::string_view text, std::string_view escaped_word) {
    // 1-2. The word, found in the lower-cased text; its place counted in the text as stored.
    const std::u32string original = lib::utf8::decode(text);
    const std::u32string word = lib::utf8::decode(unescaped(escaped_word));
    const std::u32string lowered = lib::utf8::decode(storage::minusculas(text));
    const std::u32string needle = lib::utf8::decode(storage::minusculas(lib::utf8::encode(word)));
    std::size_t start = 0;
    if (auto pos = lowered.find(needle); pos != std::u32string::npos) {
        std::size_t at = 0;
        for (std::size_t consumed = 0; at < original.size(); ++at) {
            consumed += lowered_length(original[at]);
            if (consumed > pos) break;
        }
        start = at > before_word ? at - before_word : 0;
    }
    // 3-4. The word's length and 100 characters more of the text as stored, "…" where cut.
    const std::size_t length = word.size() + after_word;
    std::u32string cut;
    if (start > 0) cut += 0x2026;
    if (start < original.size()) cut += original.substr(start, length);
    if (start + length < original.size()) cut += 0x2026;
    // 5. White space runs become one blank; none at either end.
    std::u32string out;
    bool pending_blank = false;
    for (char32_t c : cut) {
        if (lib::utf8::is_space(c)) {
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out += U' ';
        pending_blank = false;
        out += c;
    }
    return lib::utf8::encode(out);
}

awaitable<lib::Outcome<std::vector<storage::MeetingHit>>> search_meetings(storage::Store& store, std::string query,
                                                                          std::optional<std::uint32_t> limit) {
    const auto size = search_limit(limit);
    if (storage::palavras(query).empty()) co_return std::vector<storage::MeetingHit>{};
    auto hits = co_await lib::run_blocking([&]() -> storage::Result<std::vector<storage::MeetingHit>> {
        auto found = store.search_meetings(query, size);
        if (!found) return found.error();
        if (auto again = cut_again(store, query, *found); !again) return again.error();
        return found;
    });
    co_return answered("search_meetings", std::move(hits));
}

awaitable<lib::Outcome<storage::ProjectStats>> project_stats(storage::Store& store,
                                                            std::vector<std::string> project_ids) {
    if (project_ids.empty()) co_return storage::ProjectStats{};
    auto stats = co_await lib::run_blocking([&] { return store.project_stats(project_ids); });
    co_return answered("project_stats", std::move(stats));
}

} // namespace zel::meetings
