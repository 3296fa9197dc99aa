#pragma once
// A file a plug-in page hands the person to save where they choose: the page's proposed name
// made safe for any file system, and its content (text, or base64) turned into bytes within
// the limits.
#include "lib/command_row.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zel::plugins::file {

inline constexpr std::size_t MAX_CONTENT = 69'905'068; // the base64 length of MAX_BYTES
inline constexpr std::size_t MAX_BYTES = 52'428'800;

// Forbidden and control characters as "_", white space, trailing dots and spaces and leading
// dots gone, the stem cut to 120 characters before an extension (the whole name otherwise),
// "arquivo" for nothing. Never fails.
std::string file_name(std::string_view proposed);

// What follows the last ".", when that dot is not the first character and it is 1 to 10 ASCII
// letters or digits.
std::optional<std::string> extension(std::string_view nome);

// The bytes to write: the text's own UTF-8, or its base64 (trimmed at both ends, strict
// inside); "parametro_invalido" over the limits or for bad base64. The text's length is
// judged before any decoding.
lib::Outcome<std::string> content_bytes(std::string_view content, bool base64);

} // namespace zel::plugins::file
