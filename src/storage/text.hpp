#pragma once
// Text matching helpers of the store: the accent fold, the lower-cased fold behind the
// SQL function `sem_acento`, LIKE escaping and the snippet around a LIKE hit, and the
// builder of full-text match expressions. Pure functions: no lock, no database.
#include <optional>
#include <string>
#include <string_view>

namespace zel::storage {

// Whether `fold_accents` folds "ñ" to "n" too.
enum class Enye { Fold, Keep };

// Folds the accented small letters à á â ã ä ç è é ê ë ì í î ï ñ ò ó ô õ ö ù ú û ü to
// a c e i n o u; every other character (capitals, å æ ð ÷ ø, …) is copied unchanged.
// `Enye::Keep` keeps "ñ" (the variant the matching of speaker names uses).
std::string fold_accents(std::string_view text, Enye enye = Enye::Fold);

// Full Unicode lower-casing (final sigma and "İ" included). Invalid UTF-8 sequences
// become U+FFFD.
std::string lowercase(std::string_view text);

// Lower-cased, then folded: what the SQL function `sem_acento` computes.
std::string lower_unaccented(std::string_view text);

// Escapes a term for LIKE … ESCAPE '\': "\" → "\\", then "%" → "\%", then "_" → "\_".
std::string escape_like(std::string_view term);

// A short snippet of `text` around the first occurrence of the (LIKE-escaped) term:
// 50 characters before it, up to term length + 100 characters in all, "…" where the
// text was cut, white space collapsed.
std::string like_snippet(std::string_view text, std::string_view escaped_term);

// Valid UTF-8 with every invalid sequence replaced by U+FFFD (maximal subparts).
std::string valid_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

namespace fulltext {
// The FTS5 match expression for a user's free text: its first 8 words (runs of Unicode
// letters and numbers), lower-cased, each a quoted prefix term, joined by spaces.
// None when the text has no word.
std::optional<std::string> match_expression(std::string_view text);
} // namespace fulltext

} // namespace zel::storage
