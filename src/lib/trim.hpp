#pragma once
// Unicode white space at both ends of UTF-8 text (the White_Space property: ASCII blanks,
// U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
#include <cstddef>
#include <string>
#include <string_view>

namespace zel::lib {

std::string_view trim(std::string_view text);
inline bool blank(std::string_view text) { return trim(text).empty(); }

// A name as the folder trees keep it: white space removed at both ends, then the first
// `max_chars` characters kept, then white space at the cut removed too. May be empty.
std::string clean_name(std::string_view text, std::size_t max_chars);

// Unicode lower case of UTF-8 text (ASCII and the Latin-1/Latin Extended-A letters; other
// characters unchanged).
std::string lower(std::string_view text);

} // namespace zel::lib
