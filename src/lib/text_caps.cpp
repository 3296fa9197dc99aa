/*
 * Cuts texts to a number of characters and logs a warning when something is lost; the in-place
 * forms reuse the view-returning one.
 */
#include "lib/text_caps.hpp"

#include "lib/log.hpp"
#include "lib/utf8.hpp"

namespace zel::lib {

std::string_view capped(std::string_view text, std::size_t max_chars, std::string_view what) {
    // Fewer bytes than the limit: fewer characters too.
    if (text.size() <= max_chars) return text;
    auto kept = utf8::first_chars(text, max_chars);
    // The byte test above is a shortcut: 200 two-byte characters are 400 bytes, yet pass a limit
    // of 300 whole and unlogged.
    if (kept.size() < text.size())
        log::warn("zel", "texto longo demais; ficou cortado",
                  {{"campo", what}, {"bytes", text.size()}, {"caracteres", max_chars}});
    return kept;
}

std::optional<std::string_view> capped(const std::optional<std::string>& text, std::size_t max_chars,
                                       std::string_view what) {
    if (!text) return std::nullopt;
    return capped(std::string_view(*text), max_chars, what);
}

void cap(std::string& text, std::size_t max_chars, std::string_view what) {
    // The kept view is a prefix of this same string, so its length is enough to shorten it.
    text.resize(capped(text, max_chars, what).size());
}

void cap(std::optional<std::string>& text, std::size_t max_chars, std::string_view what) {
    if (text) cap(*text, max_chars, what);
}

} // namespace zel::lib
