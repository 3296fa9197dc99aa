#pragma once
// What an attached document is: its kind and MIME type from the name's extension, the record
// of its extracted text, the size rules and the error codes of reading it. Light on purpose:
// both the program and the extraction program use it.
#include "domain/json/describe.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Sanitizer builds reserve terabytes of address space: the extraction program's memory bound
// is its allocator's there, not the kernel's address-space limit.
#if defined(__SANITIZE_ADDRESS__)
#define ZEL_EXTRACTION_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_EXTRACTION_SANITIZED 1
#endif
#endif

namespace zel::chat::attachments {

enum class FileKind { Word, Excel, PowerPoint, Pdf, Text, Code };
constexpr auto describe(json::Tag<FileKind>) {
    return json::enumeration<FileKind>("TipoDeArquivo", {{FileKind::Word, "word"},
                                                              {FileKind::Excel, "excel"},
                                                              {FileKind::PowerPoint, "powerpoint"},
                                                              {FileKind::Pdf, "pdf"},
                                                              {FileKind::Text, "texto"},
                                                              {FileKind::Code, "codigo"}});
}

// The text of an attached document.
struct ExtractedText {
    std::string name;
    FileKind kind = FileKind::Text;
    std::string mime;
    std::uint64_t size = 0; // bytes received, a byte-order mark included
    std::string text;       // normalised, never empty, at most `MAX_CHARS` characters
    bool cut = false;       // the normalised text was longer and was cut
    bool operator==(const ExtractedText&) const = default;
};
constexpr auto describe(json::Tag<ExtractedText>) {
    return json::record<ExtractedText>("ExtractedText", json::required("name", &ExtractedText::name),
                                     json::required("kind", &ExtractedText::kind),
                                     json::required("mime", &ExtractedText::mime),
                                     json::required("size", &ExtractedText::size),
                                     json::required("text", &ExtractedText::text),
                                     json::required("cut", &ExtractedText::cut));
}

// The error codes of reading a document.
inline constexpr std::string_view UNKNOWN_KIND = "arquivo_tipo";         // no or unknown extension
inline constexpr std::string_view OLD_FORMAT = "arquivo_antigo";     // doc, xls, ppt
inline constexpr std::string_view TOO_LARGE = "arquivo_grande";     // over the size bounds
inline constexpr std::string_view BROKEN = "arquivo_quebrado"; // not readable
inline constexpr std::string_view NO_TEXT = "arquivo_sem_texto";
inline constexpr std::array<std::string_view, 5> CODES = {UNKNOWN_KIND, OLD_FORMAT, TOO_LARGE, BROKEN, NO_TEXT};

// The most bytes a document may have.
inline constexpr std::uint64_t MAX_BYTES = 20'971'520;
// The most characters (Unicode scalar values) of text kept.
inline constexpr std::size_t MAX_CHARS = 40'000;

struct KindAndMime {
    FileKind kind;
    std::string_view mime;
};

// The kind of a file by the text after the last "." of its name, lower-cased in ASCII; nothing
// else decides it. An error code (`UNKNOWN_KIND`, `OLD_FORMAT`) for names the table does not read.
inline std::variant<KindAndMime, std::string_view> kind_of(std::string_view name) {
    struct Row {
        std::string_view ext;
        FileKind kind;
        std::string_view mime;
    };
    using enum FileKind;
    static constexpr Row rows[] = {
        {"docx", Word, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", Excel, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"pptx", PowerPoint, "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"pdf", Pdf, "application/pdf"},
        {"txt", Text, "text/plain"},
        {"log", Text, "text/plain"},
        {"md", Text, "text/markdown"},
        {"markdown", Text, "text/markdown"},
        {"csv", Text, "text/csv"},
        {"tsv", Text, "text/tab-separated-values"},
        {"json", Text, "application/json"},
        {"xml", Text, "application/xml"},
        {"html", Code, "text/html"},
        {"htm", Code, "text/html"},
        {"css", Code, "text/css"},
        {"js", Code, "text/javascript"},
        {"mjs", Code, "text/javascript"},
        {"cjs", Code, "text/javascript"},
        {"jsx", Code, "text/javascript"},
        {"ts", Code, "text/typescript"},
        {"tsx", Code, "text/typescript"},
    };
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return UNKNOWN_KIND;
    std::string ext(name.substr(dot + 1));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == "doc" || ext == "xls" || ext == "ppt") return OLD_FORMAT;
    for (const auto& row : rows)
        if (row.ext == ext) return KindAndMime{row.kind, row.mime};
    return UNKNOWN_KIND;
}

} // namespace zel::chat::attachments
