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
#define ZEL_EXTRACAO_SANITIZADA 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_EXTRACAO_SANITIZADA 1
#endif
#endif

namespace zel::chat::arquivos {

enum class TipoDeArquivo { Word, Excel, PowerPoint, Pdf, Texto, Codigo };
constexpr auto describe(json::Tag<TipoDeArquivo>) {
    return json::enumeration<TipoDeArquivo>("TipoDeArquivo", {{TipoDeArquivo::Word, "word"},
                                                              {TipoDeArquivo::Excel, "excel"},
                                                              {TipoDeArquivo::PowerPoint, "powerpoint"},
                                                              {TipoDeArquivo::Pdf, "pdf"},
                                                              {TipoDeArquivo::Texto, "texto"},
                                                              {TipoDeArquivo::Codigo, "codigo"}});
}

// The text of an attached document.
struct ArquivoLido {
    std::string name;
    TipoDeArquivo kind = TipoDeArquivo::Texto;
    std::string mime;
    std::uint64_t size = 0; // bytes received, a byte-order mark included
    std::string text;       // normalised, never empty, at most `MAX_CHARS` characters
    bool cut = false;       // the normalised text was longer and was cut
    bool operator==(const ArquivoLido&) const = default;
};
constexpr auto describe(json::Tag<ArquivoLido>) {
    return json::record<ArquivoLido>("ArquivoLido", json::required("name", &ArquivoLido::name),
                                     json::required("kind", &ArquivoLido::kind),
                                     json::required("mime", &ArquivoLido::mime),
                                     json::required("size", &ArquivoLido::size),
                                     json::required("text", &ArquivoLido::text),
                                     json::required("cut", &ArquivoLido::cut));
}

// The error codes of reading a document.
inline constexpr std::string_view TIPO = "arquivo_tipo";         // no or unknown extension
inline constexpr std::string_view ANTIGO = "arquivo_antigo";     // doc, xls, ppt
inline constexpr std::string_view GRANDE = "arquivo_grande";     // over the size bounds
inline constexpr std::string_view QUEBRADO = "arquivo_quebrado"; // not readable
inline constexpr std::string_view SEM_TEXTO = "arquivo_sem_texto";
inline constexpr std::array<std::string_view, 5> CODES = {TIPO, ANTIGO, GRANDE, QUEBRADO, SEM_TEXTO};

// The most bytes a document may have.
inline constexpr std::uint64_t MAX_BYTES = 20'971'520;
// The most characters (Unicode scalar values) of text kept.
inline constexpr std::size_t MAX_CHARS = 40'000;

struct Tipo {
    TipoDeArquivo kind;
    std::string_view mime;
};

// The kind of a file by the text after the last "." of its name, lower-cased in ASCII; nothing
// else decides it. An error code (`TIPO`, `ANTIGO`) for names the table does not read.
inline std::variant<Tipo, std::string_view> tipo_de(std::string_view name) {
    struct Row {
        std::string_view ext;
        TipoDeArquivo kind;
        std::string_view mime;
    };
    using enum TipoDeArquivo;
    static constexpr Row rows[] = {
        {"docx", Word, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", Excel, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"pptx", PowerPoint, "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"pdf", Pdf, "application/pdf"},
        {"txt", Texto, "text/plain"},
        {"log", Texto, "text/plain"},
        {"md", Texto, "text/markdown"},
        {"markdown", Texto, "text/markdown"},
        {"csv", Texto, "text/csv"},
        {"tsv", Texto, "text/tab-separated-values"},
        {"json", Texto, "application/json"},
        {"xml", Texto, "application/xml"},
        {"html", Codigo, "text/html"},
        {"htm", Codigo, "text/html"},
        {"css", Codigo, "text/css"},
        {"js", Codigo, "text/javascript"},
        {"mjs", Codigo, "text/javascript"},
        {"cjs", Codigo, "text/javascript"},
        {"jsx", Codigo, "text/javascript"},
        {"ts", Codigo, "text/typescript"},
        {"tsx", Codigo, "text/typescript"},
    };
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return TIPO;
    std::string ext(name.substr(dot + 1));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == "doc" || ext == "xls" || ext == "ppt") return ANTIGO;
    for (const auto& row : rows)
        if (row.ext == ext) return Tipo{row.kind, row.mime};
    return TIPO;
}

} // namespace zel::chat::arquivos
