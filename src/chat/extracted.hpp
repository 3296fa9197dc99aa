#pragma once
// The outcome of reading one attached document: its text, or an error code.
#include "chat/file_kinds.hpp"
#include "domain/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zel::chat::attachments {

// The error code of a reading that failed: one of `CODES`.
struct ErrorCode {
    std::string value;
    ErrorCode() = default;
    explicit ErrorCode(std::string_view code) : value(code) {}
    bool operator==(const ErrorCode&) const = default;
};

using Extracted = Result<ExtractedText, ErrorCode>;

// Warnings of a reading that still went on (a PDF pass that failed), for the caller to log.
using Warnings = std::vector<std::string>;

} // namespace zel::chat::attachments
