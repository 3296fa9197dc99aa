/*
 * Converts between UTF-8 bytes and code points. Reading goes through next_char, which validates
 * strictly and turns a broken sequence into one U+FFFD; counting and decoding are loops over it,
 * so they agree on what one character is. Writing goes through append.
 */
#include "lib/utf8.hpp"

namespace zel::lib::utf8 {

// Decodes one character at `i`. On an invalid sequence returns U+FFFD and advances past
// its maximal subpart (at least one byte), as the Unicode standard recommends.
char32_t next_char(std::string_view s, std::size_t& i, bool* valid) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // The first byte is read without a bounds test, so `i` must be below the size of `s`; the
    // loops in first_chars and decode test that before calling.
    const unsigned char b0 = byte(i);
    if (valid) *valid = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t c = 0;
    // These bounds hold for the second byte alone. Four lead bytes narrow them, to refuse overlong
    // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++i;
        if (valid) *valid = false;
        return replacement;
    }
    std::size_t k = i + 1;
    for (int n = 1; n < len; ++n, ++k) {
        if (k >= s.size() || byte(k) < lo || byte(k) > hi) {
            // The offending byte is not consumed: in E2 82 41 the first two bytes give one U+FFFD
            // and 41 is read next as "A".
            i = k;
            if (valid) *valid = false;
            return replacement;
        }
        c = (c << 6) | (byte(k) & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    i = k;
    return c;
}

std::string_view first_chars(std::string_view s, std::size_t limit) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < limit && i < s.size(); ++n) (void)next_char(s, i);
    return s.substr(0, i);
}

// For U+00E9 the high bits, 3, join 0xC0 and the low six bits, 0x29, join 0x80, which gives C3 A9.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) out += next_char(s, i);
    return out;
}

std::string encode(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) append(out, c);
    return out;
}

} // namespace zel::lib::utf8
