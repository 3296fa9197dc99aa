#pragma once
// The one UTF-8 codec of the core.
#include <cstddef>
#include <string>
#include <string_view>

namespace zel::lib::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

// Decodes the character at `i` and moves `i` past it. An invalid sequence gives U+FFFD and
// moves past its maximal subpart (at least one byte); `valid` (when given) tells which.
char32_t next_char(std::string_view s, std::size_t& i, bool* valid = nullptr);

// Appends `c` encoded as UTF-8.
void append(std::string& out, char32_t c);

// The characters of a text (invalid sequences as U+FFFD), and back.
std::u32string decode(std::string_view s);
std::string encode(std::u32string_view s);

// The first `limit` characters of `s` (invalid sequences count as one each), never cutting
// inside a character.
std::string_view first_chars(std::string_view s, std::size_t limit);
// Whether `s` has more than `limit` characters (counted as `first_chars` counts them).
inline bool longer_than(std::string_view s, std::size_t limit) { return first_chars(s, limit).size() < s.size(); }

// Unicode white space (the White_Space property).
bool is_space(char32_t c);

} // namespace zel::lib::utf8
