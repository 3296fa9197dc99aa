#pragma once
// The outcome of reading one attached document: its text, or an error code.
#include "chat/tipos.hpp"
#include "domain/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zel::chat::arquivos {

// The error code of a reading that failed: one of `CODES`.
struct Codigo {
    std::string value;
    Codigo() = default;
    explicit Codigo(std::string_view code) : value(code) {}
    bool operator==(const Codigo&) const = default;
};

using Lido = Result<ArquivoLido, Codigo>;

// Warnings of a reading that still went on (a PDF pass that failed), for the caller to log.
using Avisos = std::vector<std::string>;

} // namespace zel::chat::arquivos
