#pragma once
// The one standard base64 codec of the core (RFC 4648 alphabet, "+" and "/", "=" padding),
// strict on decoding: backup cells, shared-note states, minutes templates, chat and note
// images all go through it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::lib {

std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Only canonical text: a length that is a multiple of 4, exactly the padding the length
// needs, no white space or other characters, and the unused low bits of the last character
// zero. None otherwise.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace zel::lib
