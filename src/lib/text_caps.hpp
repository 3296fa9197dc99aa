#pragma once
// How long the texts that people type or rooms send may be. A longer one is cut to its first
// characters (never inside one) with a warning, as the store cuts folder names and titles, so
// one oversized title, name or transcript segment cannot cost the program hundreds of
// megabytes on its way through the store, the events and the pages.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zel::lib {

// Titles and names: meeting titles, the names of guests and speakers.
inline constexpr std::size_t max_title_chars = 300;
// One transcript segment: minutes of uninterrupted speech.
inline constexpr std::size_t max_segment_chars = 20'000;
// A meeting's notes (own and shared, as plain text).
inline constexpr std::size_t max_note_chars = 1'048'576;

// `text`, or its first `max_chars` characters when it has more (a warning names `what`).
std::string_view capped(std::string_view text, std::size_t max_chars, std::string_view what);
inline std::string_view capped(const std::string& text, std::size_t max_chars, std::string_view what) {
    return capped(std::string_view(text), max_chars, what);
}
std::optional<std::string_view> capped(const std::optional<std::string>& text, std::size_t max_chars,
                                       std::string_view what);
// Cuts `text` in place the same way.
void cap(std::string& text, std::size_t max_chars, std::string_view what);
void cap(std::optional<std::string>& text, std::size_t max_chars, std::string_view what);

} // namespace zel::lib
