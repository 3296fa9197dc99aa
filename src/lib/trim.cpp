#include "lib/trim.hpp"

#include "lib/utf8.hpp"

#include <cstdint>

namespace zel::lib {

namespace {

bool white(char32_t c) { return utf8::is_space(c); }

// Decodes the character starting at `i`; its length in `len`.
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
    std::size_t next = i;
    char32_t c = utf8::next_char(s, next);
    len = next - i;
    return c;
}

void encode(char32_t c, std::string& out) { utf8::append(out, c); }

} // namespace

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len = 1;
        if (!white(decode(s, begin, len))) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t len = 1;
        char32_t c = decode(s, start, len);
        if (start + len != end || !white(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        char32_t c = decode(s, i, len);
        if (c == 0xFFFD && len == 1) {
            out += s[i];
            i += 1;
            continue;
        }
        if (c >= 'A' && c <= 'Z') c += 32;
        else if ((c >= 0xC0 && c <= 0xDE) && c != 0xD7) c += 32;
        else if (c >= 0x100 && c <= 0x17E && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
            bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
            if ((c % 2 == 1) == odd_upper) c += 1;
        }
        else if (c == 0x178) c = 0xFF;
        encode(c, out);
        i += len;
    }
    return out;
}

} // namespace zel::lib
