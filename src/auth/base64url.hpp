#pragma once
// Base64url without padding ("A"-"Z", "a"-"z", "0"-"9", "-", "_"), as PKCE values and
// id-token payloads use it.
#include <optional>
#include <string>
#include <string_view>

namespace zel::auth {

std::string base64url_encode(std::string_view bytes);
// Refuses padding, other characters, an impossible length and non-canonical trailing bits.
std::optional<std::string> base64url_decode(std::string_view text);

} // namespace zel::auth
