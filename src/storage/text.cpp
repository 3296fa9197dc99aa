/*
 * Turns UTF-8 text into the forms the store compares and shows: lower-cased, accent-folded,
 * escaped for LIKE, cut to a snippet or built into an FTS5 expression. Case and accent changes
 * decode the bytes to code points, work on those and encode them back; pure ASCII input skips the
 * decoding. Lower-casing has to run before folding, because the fold knows only small letters. The
 * snippet code also maps positions in lower-cased text back to the stored text, so `lowered_size`
 * must agree with what `lower` emits.
 */
#include "storage/text.hpp"

#include "lib/utf8.hpp"

#include <glib.h>

#include <cstdint>
#include <vector>

namespace zel::storage {

namespace {

using lib::utf8::next_char;

using lib::utf8::decode;
using lib::utf8::encode;

bool is_cased(char32_t c) {
    return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c);
}

// Characters `final_sigma` looks through when it seeks the neighbouring letter, so an apostrophe
// or combining mark does not end a word.
bool is_case_ignorable(char32_t c) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL: return true;
    default: break;
    }
    return c == U'\'' || c == U'.' || c == U':' || c == 0x00B7 || c == 0x2018 || c == 0x2019 || c == 0x2024 ||
           c == 0x2027;
}

// Capital sigma at the end of a word lower-cases to the final form.
bool final_sigma(const std::u32string& s, std::size_t at) {
    std::size_t i = at;
    bool before = false;
    while (i > 0) {
        char32_t c = s[--i];
        if (is_case_ignorable(c)) continue;
        before = is_cased(c);
        break;
    }
    // No cased letter before it: a lone "Σ" becomes "σ", while the last one of "ΟΔΟΣ" becomes "ς".
    if (!before) return false;
    for (std::size_t j = at + 1; j < s.size(); ++j) {
        if (is_case_ignorable(s[j])) continue;
        return !is_cased(s[j]);
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Maps one character to one, so folding never shifts positions. The gaps between the ranges fall
// through to the last return unchanged.
char32_t fold_char(char32_t c, Enye enye) {
    if (c < 0xE0 || c > 0xFC) return c;
    if (c <= 0xE4) return U'a';
    if (c == 0xE7) return U'c';
    if (c >= 0xE8 && c <= 0xEB) return U'e';
    if (c >= 0xEC && c <= 0xEF) return U'i';
    if (c == 0xF1) return enye == Enye::Fold ? U'n' : c;
    if (c >= 0xF2 && c <= 0xF6) return U'o';
    if (c >= 0xF9) return U'u';
    return c;
}

// How many characters `lower` makes of one: two for "İ", one for every other.
std::size_t lowered_size(char32_t c) { return c == 0x0130 ? 2 : 1; }

std::u32string lower(const std::u32string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        if (c < 0x80) {
            out += (c >= U'A' && c <= U'Z') ? c + 32 : c;
        } else if (c == 0x0130) { // İ → i + combining dot above
            out += U'i';
            out += 0x0307;
        } else if (c == 0x03A3) {
            // The context is read from `s`, not `out`, because the letters after the sigma are not
            // lowered yet.
            out += final_sigma(s, i) ? char32_t{0x03C2} : char32_t{0x03C3};
        } else {
            out += static_cast<char32_t>(g_unichar_tolower(c));
        }
    }
    return out;
}

// The bytes are read as unsigned: with a signed `char`, none would ever compare as 0x80 or more.
bool ascii_only(std::string_view s) {
    for (unsigned char b : s)
        if (b >= 0x80) return false;
    return true;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        bool ok = true;
        next_char(bytes, i, &ok);
        // The flag decides, not the character returned, since valid text may itself contain
        // U+FFFD.
        if (!ok) return false;
    }
    return true;
}

std::string valid_utf8(std::string_view bytes) {
    if (ascii_only(bytes)) return std::string(bytes);
    return encode(decode(bytes));
}

std::string fold_accents(std::string_view text, Enye enye) {
    if (ascii_only(text)) return std::string(text);
    std::u32string s = decode(text);
    for (auto& c : s) c = fold_char(c, enye);
    return encode(s);
}

std::string lowercase(std::string_view text) {
    if (ascii_only(text)) {
        std::string out(text);
        for (auto& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
        return out;
    }
    return encode(lower(decode(text)));
}

std::string lower_unaccented(std::string_view text) {
    if (ascii_only(text)) return lowercase(text);
    std::u32string s = lower(decode(text));
    for (auto& c : s) c = fold_char(c, Enye::Fold);
    return encode(s);
}

// One pass gives the same result as escaping the backslash first: "5%" becomes "5\%", and the
// added backslash is never escaped again.
std::string escape_like(std::string_view term) {
    std::string out;
    out.reserve(term.size() + 4);
    for (char ch : term) {
        if (ch == '\\' || ch == '%' || ch == '_') out += '\\';
        out += ch;
    }
    return out;
}

std::string like_snippet(std::string_view text, std::string_view escaped_term) {
    // 1. Undo the LIKE escaping.
    std::string term;
    term.reserve(escaped_term.size());
    for (std::size_t i = 0; i < escaped_term.size(); ++i) {
        char ch = escaped_term[i];
        if (ch == '\\' && i + 1 < escaped_term.size()) {
            char next = escaped_term[i + 1];
            // Only the three sequences `escape_like` produces are undone; any other backslash, a
            // trailing one included, stays literal.
            if (next == '\\' || next == '%' || next == '_') {
                term += next;
                ++i;
                continue;
            }
        }
        term += ch;
    }
    // 2. Find the term, both sides lower-cased; positions count characters.
    const std::u32string original = decode(text);
    const std::u32string lowered = lower(original);
    const std::u32string needle = lower(decode(term));
    std::size_t start = 0;
    // Accents are not folded here, so "cafe" does not find "café"; without a hit the snippet
    // starts at the beginning of the text.
    if (auto hit = lowered.find(needle); hit != std::u32string::npos) {
        // The hit's place in the text as stored: lower-casing made "İ" two characters.
        std::size_t at = 0;
        // For "İab" and the term "a" the hit is 2: "İ" brings `consumed` to 2, "a" to 3, so `at`
        // stops at 1, the index of "a" in the original.
        for (std::size_t consumed = 0; at < original.size(); ++at) {
            consumed += lowered_size(original[at]);
            if (consumed > hit) break;
        }
        start = at > 50 ? at - 50 : 0;
    }
    // 3-5. Cut term length + 100 characters of the text as stored.
    const std::size_t length = decode(term).size() + 100;
    // A 4-character term at 80 in a text of 200 gives `start` 30 and `length` 104: characters 30
    // to 133, with "…" on both sides.
    std::u32string cut;
    if (start > 0) cut += 0x2026;
    if (start < original.size()) cut += original.substr(start, length);
    if (start + length < original.size()) cut += 0x2026;
    // 6. Collapse white space.
    std::u32string out;
    bool pending_space = false;
    for (char32_t c : cut) {
        if (is_white_space(c)) {
            // A space is written only once a later character follows, which drops white space at
            // both ends.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out += U' ';
        pending_space = false;
        out += c;
    }
    return encode(out);
}

namespace fulltext {

std::optional<std::string> match_expression(std::string_view text) {
    constexpr std::size_t MAX_WORDS = 8;
    std::vector<std::u32string> words;
    std::u32string word;
    for (std::size_t i = 0; i < text.size() && words.size() < MAX_WORDS;) {
        char32_t c = next_char(text, i);
        // Only letters and numbers enter a word, so no quote can break the quoting below. A
        // combining mark ends the word.
        if (c != lib::utf8::replacement && g_unichar_isalnum(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty() && words.size() < MAX_WORDS) words.push_back(std::move(word));
    if (words.empty()) return std::nullopt;
    std::string out;
    // "Ana-Lu 3" becomes `"ana"* "lu"* "3"*`; FTS5 reads the spaces as AND, and the quotes keep
    // words such as NOT from acting as operators.
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += '"';
        out += encode(lower(w));
        out += "\"*";
    }
    return out;
}

} // namespace fulltext

} // namespace zel::storage
