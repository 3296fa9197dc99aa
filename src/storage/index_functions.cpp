// Functions over the full-text indexes' own machinery, registered on every connection:
//
// - `index_tokens(text)`: the tokens the index makes of a text (tokenizer "unicode61
//   remove_diacritics 2", exactly as the index tokenizes), in order, as a JSON array. The
//   triggers count with it how many documents hold each token (the vocabularies), and a
//   search uses it to see which tokens a typed word stands for.
// - `index_trigrams(text)`: the distinct tokens the meeting text index makes of a text
//   (tokenizer "trigram case_sensitive 0"), as a JSON array. The triggers keep with it the
//   list of every trigram in that index, through which the meeting search finds words too
//   short to be trigrams themselves.
// - `grouped_bm25(table, phrase_groups, group_documents)`: the index's bm25 rank of a row,
//   where the phrases of the match expression count in groups (each group one word of
//   the search, spelled out as the tokens it stands for) and each group's document count
//   is given instead of counted. With one token per group it is exactly bm25(table) of
//   the same search; it only spares counting every match of a very common word.
// - `match_instances(table)` and `first_match_snippet(table, …)`: how often a row matches,
//   and a snippet whose cost does not grow with that (below).
#include "storage/schema.hpp"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zel::storage {

namespace {

fts5_api* fts5_of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK) return nullptr;
    sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
    return api;
}

// One instance of the index's tokenizer, owned by the SQL function that uses it.
struct Tokenizer {
    fts5_tokenizer api{};
    Fts5Tokenizer* instance = nullptr;

    Tokenizer() = default;
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;
    ~Tokenizer() {
        if (instance) api.xDelete(instance);
    }
};

std::unique_ptr<Tokenizer> tokenizer(fts5_api* fts, const char* name, const char* option, const char* value) {
    void* user_data = nullptr;
    auto t = std::make_unique<Tokenizer>();
    if (fts->xFindTokenizer(fts, name, &user_data, &t->api) != SQLITE_OK) return nullptr;
    const char* args[] = {option, value};
    if (t->api.xCreate(user_data, args, 2, &t->instance) != SQLITE_OK) return nullptr;
    return t;
}

void append_json_string(std::string& out, const char* p, int n) {
    out += '"';
    for (int i = 0; i < n; ++i) {
        const auto ch = static_cast<unsigned char>(p[i]);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[ch >> 4];
            out += hex[ch & 15];
        } else {
            out += static_cast<char>(ch);
        }
    }
    out += '"';
}

void index_tokens_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* tokenizer = static_cast<Tokenizer*>(sqlite3_user_data(ctx));
    std::string out = "[";
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        auto p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const int n = sqlite3_value_bytes(argv[0]);
        auto on_token = [](void* o, int, const char* token, int size, int, int) -> int {
            auto& s = *static_cast<std::string*>(o);
            if (s.size() > 1) s += ',';
            append_json_string(s, token, size);
            return SQLITE_OK;
        };
        int rc = tokenizer->api.xTokenize(tokenizer->instance, &out, FTS5_TOKENIZE_DOCUMENT, p ? p : "", n, on_token);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
    }
    out += ']';
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void index_trigrams_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* tokenizer = static_cast<Tokenizer*>(sqlite3_user_data(ctx));
    std::set<std::string> trigrams;
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        auto p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const int n = sqlite3_value_bytes(argv[0]);
        auto on_token = [](void* o, int, const char* token, int size, int, int) -> int {
            static_cast<std::set<std::string>*>(o)->emplace(token, static_cast<std::size_t>(size));
            return SQLITE_OK;
        };
        int rc = tokenizer->api.xTokenize(tokenizer->instance, &trigrams, FTS5_TOKENIZE_DOCUMENT, p ? p : "", n,
                                          on_token);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
    }
    std::string out = "[";
    for (const auto& t : trigrams) {
        if (out.size() > 1) out += ',';
        append_json_string(out, t.data(), static_cast<int>(t.size()));
    }
    out += ']';
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// What `grouped_bm25` keeps for the whole statement: the group of each phrase, each
// group's inverse document frequency, and the average row length.
struct RankData {
    std::vector<int> group_of_phrase;
    std::vector<double> idf;
    std::vector<double> frequency;
    double average_length = 0;
};

// The bm25 of the index (k1 1.2, b 0.75), computed in the same order and with the same
// types as the index's own function, so that one token per group gives the same value.
void grouped_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n_args,
                  sqlite3_value** args) {
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    auto* data = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
    if (!data) {
        if (n_args != 2) {
            sqlite3_result_error(ctx, "grouped_bm25: groups and document counts expected", -1);
            return;
        }
        auto owned = std::make_unique<RankData>();
        const int phrases = api->xPhraseCount(fts);
        const auto groups_bytes = static_cast<std::size_t>(sqlite3_value_bytes(args[0]));
        const auto counts_bytes = static_cast<std::size_t>(sqlite3_value_bytes(args[1]));
        if (groups_bytes != static_cast<std::size_t>(phrases) * sizeof(std::int32_t) ||
            counts_bytes % sizeof(std::int64_t) != 0) {
            sqlite3_result_error(ctx, "grouped_bm25: groups do not fit the expression", -1);
            return;
        }
        owned->group_of_phrase.resize(static_cast<std::size_t>(phrases));
        for (int i = 0; i < phrases; ++i) {
            std::int32_t g = 0;
            std::memcpy(&g, static_cast<const char*>(sqlite3_value_blob(args[0])) + i * sizeof g, sizeof g);
            owned->group_of_phrase[static_cast<std::size_t>(i)] = g;
        }
        sqlite3_int64 rows = 0;
        sqlite3_int64 tokens = 0;
        int rc = api->xRowCount(fts, &rows);
        if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
        owned->average_length = static_cast<double>(tokens) / static_cast<double>(rows);
        const std::size_t groups = counts_bytes / sizeof(std::int64_t);
        for (std::size_t g = 0; g < groups; ++g) {
            sqlite3_int64 hits = 0;
            std::memcpy(&hits, static_cast<const char*>(sqlite3_value_blob(args[1])) + g * sizeof hits, sizeof hits);
            double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
            if (idf <= 0.0) idf = 1e-6;
            owned->idf.push_back(idf);
        }
        for (int g : owned->group_of_phrase) {
            if (g < 0 || static_cast<std::size_t>(g) >= groups) {
                sqlite3_result_error(ctx, "grouped_bm25: a phrase without a group", -1);
                return;
            }
        }
        owned->frequency.resize(groups);
        data = owned.get();
        rc = api->xSetAuxdata(fts, owned.release(), [](void* p) { delete static_cast<RankData*>(p); });
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
    }
    std::fill(data->frequency.begin(), data->frequency.end(), 0.0);
    int instances = 0;
    int rc = api->xInstCount(fts, &instances);
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK) data->frequency[static_cast<std::size_t>(data->group_of_phrase[static_cast<std::size_t>(phrase)])] += 1.0;
    }
    int size = 0;
    if (rc == SQLITE_OK) rc = api->xColumnSize(fts, -1, &size);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    const double length = static_cast<double>(size);
    double score = 0.0;
    for (std::size_t g = 0; g < data->idf.size(); ++g) {
        const double f = data->frequency[g];
        score += data->idf[g] * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / data->average_length)));
    }
    sqlite3_result_double(ctx, -1.0 * score);
}

// `match_instances(table)`: how many times the row matches (the phrase instances of the match
// expression in it).
void match_instances(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
    int instances = 0;
    const int rc = api->xInstCount(fts, &instances);
    if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
    sqlite3_result_int(ctx, instances);
}

// `first_match_snippet(table, column, open, close, ellipsis, tokens)`: the index's snippet
// (same arguments, same form) of the window around the row's first match, for rows that match
// too often for the index's own: that one scores a window at every match against every other
// match, which grows with the square of the matches. This one reads the matches up to the end
// of its window and tokenizes the text only up to there: its cost is what it shows.
void first_match_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n_args,
                         sqlite3_value** args) {
    if (n_args != 5) return sqlite3_result_error(ctx, "first_match_snippet: five arguments expected", -1);
    auto text_of = [](sqlite3_value* v) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string();
    };
    const int column = sqlite3_value_int(args[0]);
    const std::string open = text_of(args[1]), close = text_of(args[2]), ellipsis = text_of(args[3]);
    const int tokens = std::clamp(sqlite3_value_int(args[4]), 1, 64);
    int instances = 0, size = 0, text_bytes = 0;
    const char* text = nullptr;
    int rc = api->xInstCount(fts, &instances);
    if (rc == SQLITE_OK) rc = api->xColumnSize(fts, column, &size);
    if (rc == SQLITE_OK) rc = api->xColumnText(fts, column, &text, &text_bytes);
    if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
    // The matches in the window that starts at the first one: where they begin and end (in
    // tokens), coalesced where they overlap, as the index highlights them.
    struct Span {
        int first, last;
    };
    std::vector<Span> spans;
    int window_first = -1;
    for (int i = 0; i < instances; ++i) {
        int phrase = 0, col = 0, offset = 0;
        if ((rc = api->xInst(fts, i, &phrase, &col, &offset)) != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
        if (col != column) continue;
        if (window_first < 0) window_first = offset;
        if (offset >= window_first + tokens) break;
        const int last = offset + std::max(1, api->xPhraseSize(fts, phrase)) - 1;
        if (!spans.empty() && offset <= spans.back().last) spans.back().last = std::max(spans.back().last, last);
        else spans.push_back({offset, last});
    }
    if (spans.empty()) return sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    // The tokens a window holding the first match can cover: their byte ranges, and which of
    // them begin a sentence (the text's first, or one after ". " or ": "). Tokenizing stops
    // after the last.
    struct Tokens {
        const char* text;
        int low, high, position = 0, previous_end = 0;
        std::vector<std::pair<int, int>> bytes;
        std::vector<bool> sentence;
    } seen{text, std::max(0, window_first - tokens + 1), window_first + tokens - 1};
    constexpr int enough = SQLITE_DONE;
    auto on_token = [](void* o, int flags, const char*, int, int from, int to) -> int {
        auto& t = *static_cast<Tokens*>(o);
        if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
        const int position = t.position++;
        if (position >= t.low) {
            int i = from - 1;
            while (i >= t.previous_end && (t.text[i] == ' ' || t.text[i] == '\t' || t.text[i] == '\n' || t.text[i] == '\r')) --i;
            t.bytes.emplace_back(from, to);
            t.sentence.push_back(position == 0 || (i != from - 1 && i >= 0 && (t.text[i] == '.' || t.text[i] == ':')));
        }
        t.previous_end = to;
        return position >= t.high ? enough : SQLITE_OK;
    };
    rc = api->xTokenize(fts, text, text_bytes, &seen, on_token);
    if (rc != SQLITE_OK && rc != enough) return sqlite3_result_error_code(ctx, rc);
    // As the index chooses: the window from the last sentence start before the first match when
    // that window still holds it, else the window centred on the matches it holds.
    int start = -1;
    const auto at_first = static_cast<std::size_t>(window_first - seen.low);
    const bool match_begins_sentence = at_first < seen.sentence.size() && seen.sentence[at_first];
    if (size > tokens && !match_begins_sentence) {
        for (int p = window_first - 1; p >= seen.low; --p) {
            const auto k = static_cast<std::size_t>(p - seen.low);
            if (k < seen.sentence.size() && seen.sentence[k]) {
                start = p;
                break;
            }
        }
    }
    if (start < 0) {
        const int hits_end = spans.back().last + 1;
        start = window_first - (tokens - (hits_end - window_first)) / 2;
        if (start + tokens > size) start = size - tokens;
        start = std::max(start, 0);
    }
    const int end = start + tokens - 1;
    struct Window {
        std::vector<std::pair<int, int>> bytes;
    } window;
    for (int p = start; p <= end; ++p) {
        const auto k = static_cast<std::size_t>(p - seen.low);
        if (p >= seen.low && k < seen.bytes.size()) window.bytes.push_back(seen.bytes[k]);
    }
    if (window.bytes.empty()) return sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    std::string out = start > 0 ? ellipsis : std::string();
    int written = start > 0 ? window.bytes.front().first : 0;
    auto copy_to = [&](int to) {
        if (to > written) out.append(text + written, static_cast<std::size_t>(to - written));
        written = std::max(written, to);
    };
    std::size_t span = 0;
    while (span < spans.size() && spans[span].first < start) ++span;
    for (std::size_t k = 0; k < window.bytes.size(); ++k) {
        const int position = start + static_cast<int>(k);
        const auto [from, to] = window.bytes[k];
        if (span < spans.size() && position == spans[span].first) {
            copy_to(from);
            out += open;
        }
        if (span < spans.size() && position == spans[span].last) {
            copy_to(to);
            out += close;
            ++span;
        } else if (position == end) {
            copy_to(to);
            if (span < spans.size() && position >= spans[span].first && position < spans[span].last) out += close;
        }
    }
    if (end >= size - 1) copy_to(text_bytes);
    else out += ellipsis;
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

void register_index_functions(Conn& c) {
    fts5_api* fts = fts5_of(c.handle());
    if (!fts) throw SqliteError(SQLITE_ERROR, "fts5");
    auto words = tokenizer(fts, "unicode61", "remove_diacritics", "2");
    auto trigrams = tokenizer(fts, "trigram", "case_sensitive", "0");
    if (!words || !trigrams) throw SqliteError(SQLITE_ERROR, "index_tokens");
    // The connection owns each tokenizer from here on (SQLite frees it also when this fails).
    int rc = sqlite3_create_function_v2(c.handle(), "index_tokens", 1,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, words.release(),
                                        &index_tokens_sql, nullptr, nullptr,
                                        [](void* p) { delete static_cast<Tokenizer*>(p); });
    if (rc != SQLITE_OK) throw SqliteError(rc, "index_tokens");
    rc = sqlite3_create_function_v2(c.handle(), "index_trigrams", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, trigrams.release(),
                                    &index_trigrams_sql, nullptr, nullptr,
                                    [](void* p) { delete static_cast<Tokenizer*>(p); });
    if (rc != SQLITE_OK) throw SqliteError(rc, "index_trigrams");
    rc = fts->xCreateFunction(fts, "grouped_bm25", nullptr, &grouped_bm25, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, "grouped_bm25");
    rc = fts->xCreateFunction(fts, "match_instances", nullptr, &match_instances, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, "match_instances");
    rc = fts->xCreateFunction(fts, "first_match_snippet", nullptr, &first_match_snippet, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, "first_match_snippet");
}

void count_documents_per_token(Conn& c, Statement& texts, std::int64_t sign,
                               std::unordered_map<std::string, std::int64_t>& counts, std::size_t most,
                               const std::function<void(std::unordered_map<std::string, std::int64_t>&)>& spill) {
    fts5_api* fts = fts5_of(c.handle());
    if (!fts) throw SqliteError(SQLITE_ERROR, "fts5");
    auto words = tokenizer(fts, "unicode61", "remove_diacritics", "2");
    if (!words) throw SqliteError(SQLITE_ERROR, "count_documents_per_token");
    // The tokens of one text; the buffer is kept from text to text.
    std::vector<std::string> tokens;
    std::size_t used = 0;
    struct Gather {
        std::vector<std::string>* tokens;
        std::size_t* used;
    } gather{&tokens, &used};
    auto on_token = [](void* o, int, const char* token, int size, int, int) -> int {
        auto& g = *static_cast<Gather*>(o);
        if (*g.used == g.tokens->size()) g.tokens->emplace_back();
        (*g.tokens)[(*g.used)++].assign(token, static_cast<std::size_t>(size));
        return SQLITE_OK;
    };
    while (texts.step()) {
        // Read as `index_tokens` reads its argument: any value as its text, NULL as none.
        if (texts.is_null(0)) continue;
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(texts.handle(), 0));
        const int n = sqlite3_column_bytes(texts.handle(), 0);
        used = 0;
        const int rc =
            words->api.xTokenize(words->instance, &gather, FTS5_TOKENIZE_DOCUMENT, p ? p : "", n, on_token);
        if (rc != SQLITE_OK) throw SqliteError(rc, "count_documents_per_token");
        auto end = tokens.begin() + static_cast<std::ptrdiff_t>(used);
        std::sort(tokens.begin(), end);
        for (auto it = tokens.begin(); it != end; it = std::upper_bound(it, end, *it)) counts[*it] += sign;
        if (counts.size() >= most) spill(counts);
    }
}

} // namespace zel::storage
