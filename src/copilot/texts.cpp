/*
 * Rewrites text in one pass from left to right, copying it to a new string while one function
 * replaces voice marks and the other whiteboard blocks. Replacements go straight to the output and
 * are not scanned again, so an "@" in a name or a fence in a whiteboard's text stays as it is.
 */
#include "copilot/texts.hpp"

#include "lib/trim.hpp"
#include "lib/utf8.hpp"

#include <unicode/uchar.h>

namespace zel::copilot {

namespace {

// ASCII is settled without ICU. Beyond it, accented letters count too, so "@Aé" holds no mark.
bool word_char(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    const auto u = static_cast<UChar32>(c);
    if (u_isUAlphabetic(u)) return true;
    const auto type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Works on single bytes because every byte of a multi-byte UTF-8 character lies outside the ASCII
// range.
bool capital(char c) { return c >= 'A' && c <= 'Z'; }

// The first run of non-blank characters.
std::string_view first_word(std::string_view text) {
    std::size_t i = 0, start = std::string_view::npos;
    while (i < text.size()) {
        // Kept because `next_char` moves `i` past the character; a word must start and end at
        // character boundaries.
        const std::size_t at = i;
        const bool blank = lib::utf8::is_space(lib::utf8::next_char(text, i));
        if (!blank && start == std::string_view::npos) start = at;
        if (blank && start != std::string_view::npos) return text.substr(start, at - start);
    }
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

} // namespace

std::string name_mentions(std::string_view text, const Names& names) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto at = text.find('@', i);
        if (at == std::string_view::npos) break;
        out.append(text.substr(i, at - i));
        // 1. The run of capitals after the "@".
        std::size_t end = at + 1;
        while (end < text.size() && capital(text[end])) ++end;
        const auto run = text.substr(at + 1, end - at - 1);
        // 2. A mark when 1 to 3 letters end the text or come before a non-word character.
        bool mark = !run.empty() && run.size() <= 3;
        if (mark && end < text.size()) {
            std::size_t next = end;
            // Reads through a copy, so `end` stays right after the mark and the following
            // character is still copied.
            mark = !word_char(lib::utf8::next_char(text, next));
        }
        if (mark) {
            // 3.
            if (auto found = names.find(run); found != names.end()) out += found->second;
            else out.append("Participante ").append(run);
            i = end;
        } else {
            // 4.
            out += '@';
            // Only the "@" is consumed; the letters after it are copied with the next stretch, so
            // "@ABCD" comes out unchanged.
            i = at + 1;
        }
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

std::string fill_whiteboards(std::string_view text, const Boards& boards) {
    // 1.
    if (boards.empty()) return std::string(text);
    // 2.
    enum class State { Outside, NoId, WithId };
    State state = State::Outside;
    std::string id;
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // The line feed stays part of the line, so copied lines keep their endings and a last line
        // without one gains none.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const auto line = text.substr(start, end - start);
        const auto content = lib::trim(line);
        start = end;
        if (state == State::Outside) {
            // The whole trimmed line must match; "```lousa x" opens no block and is copied.
            if (content == "```lousa") state = State::NoId;
            else out.append(line);
            continue;
        }
        if (content == "```") {
            // A block closed before an id was read has nothing to look up and disappears.
            if (state == State::WithId) {
                if (auto found = boards.find(id); found != boards.end()) out.append(found->second).append("\n");
            }
            state = State::Outside;
            id.clear();
            continue;
        }
        // The first word of the first non-blank line is the id, so "b1 Plano" gives "b1"; the
        // block's other lines are discarded.
        if (state == State::NoId && !content.empty()) {
            id = std::string(first_word(content));
            state = State::WithId;
        }
    }
    // 3. An unclosed block is dropped.
    return out;
}

} // namespace zel::copilot
