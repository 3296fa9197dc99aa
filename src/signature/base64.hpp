#pragma once
// Standard base64 with "=" padding through libsodium, for the key and signature texts.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel::signature::detail {

std::string encode(std::span<const unsigned char> bytes);
// The whole text must be base64 (surrounding white space aside).
std::optional<std::string> decode(std::string_view text);

} // namespace zel::signature::detail
