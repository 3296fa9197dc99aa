#pragma once
// Turning one attached document into plain text: Word, Excel and PowerPoint documents, PDF,
// text and code files. The input is untrusted: the program never runs this itself, only the
// extraction program does (chat/extractor.hpp), under limits, in its own process.
//
//   auto read = chat::attachments::read_attachment("notas.docx", bytes);   // the text, or an error code
#include "chat/extracted.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::chat::attachments {

// The kind from the name, the size bound, the extraction, the normalisation and the cut.
Extracted read_attachment(std::string_view name, std::span<const std::uint8_t> bytes, Warnings* warnings = nullptr);

// The most bytes read of one entry of a document's ZIP archive.
inline constexpr std::uint64_t MAX_ENTRY_BYTES = 104'857'600;

// A relationship target resolved against the directory of the part that names it.
std::string resolve_path(std::string_view base, std::string_view target);

// Control characters and carriage returns removed, trailing white space of every line
// removed, runs of blank lines cut to one, the whole trimmed; then cut to `MAX_CHARS`
// characters (`cut`). Empty text stays empty.
struct Normalized {
    std::string text;
    bool cut = false;
};
Normalized normalize(std::string_view text);

} // namespace zel::chat::attachments
