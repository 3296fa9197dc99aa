#pragma once
// Text matching helpers of the store: the accent fold, the lower-cased fold behind the
// SQL function `sem_acento`, LIKE escaping and the snippet around a LIKE hit, and the
// builder of full-text match expressions. Pure functions: no lock, no database.
#include <optional>
#include <string>
#include <string_view>

namespace zel::storage {

enum class Enhe { Dobrar, Manter };

// Folds the accented small letters à á â ã ä ç è é ê ë ì í î ï ñ ò ó ô õ ö ù ú û ü to
// a c e i n o u; every other character (capitals, å æ ð ÷ ø, …) is copied unchanged.
// `Enhe::Manter` keeps "ñ" (the variant the matching of speaker names uses).
std::string dobrar_acentos(std::string_view text, Enhe enhe = Enhe::Dobrar);

// Full Unicode lower-casing (final sigma and "İ" included). Invalid UTF-8 sequences
// become U+FFFD.
std::string minusculas(std::string_view text);

// Lower-cased, then folded: what the SQL function `sem_acento` computes.
std::string sem_acento(std::string_view text);

// Escapes a term for LIKE … ESCAPE '\': "\" → "\\", then "%" → "\%", then "_" → "\_".
std::string escapar_like(std::string_view term);

// A short snippet of `text` around the first occurrence of the (LIKE-escaped) term:
// 50 characters before it, up to term length + 100 characters in all, "…" where the
// text was cut, white space collapsed.
std::string trecho_do_like(std::string_view text, std::string_view escaped_term);
inline std::string trecho_de_reuniao(std::string_view text, std::string_view escaped_term) {
    return trecho_do_like(text, escaped_term);
}

// Valid UTF-8 with every invalid sequence replaced by U+FFFD (maximal subparts).
std::string utf8_valido(std::string_view bytes);
bool e_utf8_valido(std::string_view bytes);

namespace busca {
// The FTS5 match expression for a user's free text: its first 8 words (runs of Unicode
// letters and numbers), lower-cased, each a quoted prefix term, joined by spaces.
// None when the text has no word.
std::optional<std::string> filtro_fts(std::string_view text);
} // namespace busca

} // namespace zel::storage
