#pragma once
// Two texts of the copilot that prepare meeting material for the AI, pure functions of their
// arguments:
//  - `name_mentions`: tips cite speakers by their voice marks ("@A", "@BC"); each mark becomes
//    the matched person's name, or "Participante " and the mark's letters;
//  - `fill_whiteboards`: a note's whiteboard blocks ("```lousa", the whiteboard's id, "```") become
//    the whiteboard's text.
//
//   copilot::name_mentions("Ver com @A e @ZZ", {{"A", "Ana"}})    // "Ver com Ana e Participante ZZ"
#include <map>
#include <string>
#include <string_view>

namespace zel::copilot {

// Voice label ("A") → the person's name.
using Names = std::map<std::string, std::string, std::less<>>;
// Whiteboard id → the whiteboard's text.
using Boards = std::map<std::string, std::string, std::less<>>;

// A mark is "@" and 1 to 3 ASCII capitals that end the text or are followed by a character that
// is not a word character (ASCII letters and digits, "_", and every Unicode alphabetic or numeric
// character). Nothing before the "@" is looked at: 'x@AB.' holds a mark.
std::string name_mentions(std::string_view text, const Names& names);

// With an empty map the text comes back as it is. Otherwise each block (fences compared
// trimmed) becomes its whiteboard's text and a line feed, or nothing when the map lacks its id;
// a block never closed is dropped with everything after its opening line.
std::string fill_whiteboards(std::string_view text, const Boards& boards);

} // namespace zel::copilot
