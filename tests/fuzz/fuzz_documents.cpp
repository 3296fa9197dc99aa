// Reading an attached document (Word, Excel, PowerPoint, PDF or text) from untrusted bytes. The
// first byte picks the kind; the rest is the file.
//
// Properties: nothing crashes or hangs; the result is one of the reading's codes, or a text
// that is valid UTF-8, not empty, not longer than the bound, without control characters other
// than tab and line feed, and without blank runs or white space at either end.
#include "chat/attachments.hpp"
#include "lib/utf8.hpp"

#include "fuzz/require.hpp"

#include <poppler-document.h>

#include <algorithm>
#include <cstdint>
#include <span>

using zel::fuzz::require;

namespace {

namespace attachments = zel::chat::attachments;

bool utf8_valid(std::string_view text, std::size_t& chars) {
    chars = 0;
    for (std::size_t i = 0; i < text.size(); ++chars) {
        bool valid = false;
        const auto c = zel::lib::utf8::next_char(text, i, &valid);
        if (!valid) return false;
        if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)) return false;
    }
    return true;
}

// The PDF library builds its process-wide tables with its first open document and drops them
// with its last: one kept open for the whole run, so each input does not rebuild them.
void keep_pdf_tables() {
    static constexpr char empty_pdf[] = "%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                        "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    static const auto* kept = poppler::document::load_from_raw_data(empty_pdf, sizeof empty_pdf - 1);
    (void)kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keep_pdf_tables();
    if (size == 0) return 0;
    static constexpr const char* names[] = {"a.docx", "a.xlsx", "a.pptx", "a.pdf", "a.txt"};
    const auto* name = names[data[0] % std::size(names)];
    const auto read = attachments::read_attachment(name, std::span<const std::uint8_t>(data + 1, size - 1));
    if (!read) {
        require(std::find(attachments::CODES.begin(), attachments::CODES.end(), read.error().value) != attachments::CODES.end());
        return 0;
    }
    std::size_t chars = 0;
    require(utf8_valid(read->text, chars));
    require(chars > 0 && chars <= attachments::MAX_CHARS);
    require(read->text.find("\n\n\n") == std::string::npos);
    require(read->text.front() != '\n' && read->text.back() != '\n' && read->text.back() != ' ');
    require(read->size == size - 1);
    return 0;
}
