/*
 * Trims, shortens and lower-cases UTF-8 text by walking it one decoded character at a time, so a
 * multi-byte blank or letter is handled as a single unit.
 */
#include "lib/trim.hpp"

#include "lib/utf8.hpp"

namespace zel::lib {

std::string clean_name(std::string_view text, std::size_t max_chars) {
    // The second trim removes a blank left at the cut: with a limit of 3, "ab cd" is cut to "ab "
    // and ends as "ab".
    return std::string(trim(utf8::first_chars(trim(text), max_chars)));
}

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!utf8::is_space(utf8::next_char(s, next))) break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t next = start;
        char32_t c = utf8::next_char(s, next);
        // When decoding stops before the old end, stray bytes follow the character, and they are
        // kept.
        if (next != end || !utf8::is_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = i;
        bool valid = true;
        char32_t c = utf8::next_char(s, next, &valid);
        if (!valid) { // bytes that are not UTF-8 pass through unchanged
            out.append(s.substr(i, next - i));
            i = next;
            continue;
        }
        if (c >= 'A' && c <= 'Z') c += 32;
        else if ((c >= 0xC0 && c <= 0xDE) && c != 0xD7) c += 32;
        else if (c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
            // Cases alternate in this block. Upper case is even (0x100 becomes 0x101) except in
            // these two runs, where it is odd (0x139 becomes 0x13A).
            bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
            if ((c % 2 == 1) == odd_upper) c += 1;
        }
        else if (c == 0x178) c = 0xFF;
        utf8::append(out, c);
        i = next;
    }
    return out;
}

} // namespace zel::lib
