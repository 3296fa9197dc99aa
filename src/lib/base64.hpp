#pragma once
// The one base64 codec of the core: the standard alphabet (RFC 4648, "+" and "/") with
// canonical "=" padding.
//
//   std::string text = lib::base64_encode(bytes);
//   auto bytes = lib::base64_decode(text);                 // std::vector<std::uint8_t>, or none
//   auto body = lib::base64_decode<std::string>(text);     // the same bytes in a string
//
// Decoding is strict: the length a multiple of 4, padding only where the length needs it,
// nothing outside the alphabet (no white space, no URL-safe "-" or "_"), and the unused low
// bits of the last character zero, so every accepted text is the encoding of its bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::lib {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// Appends the encoding of `bytes` to `out`.
void base64_append(std::string& out, std::span<const std::uint8_t> bytes);

// The number of bytes a text of this length and padding decodes to; none when the length
// or the padding alone rules it out (the characters themselves are checked by decoding).
std::optional<std::size_t> base64_decoded_size(std::string_view text);

// Decodes into `out`, which holds `base64_decoded_size(text)` bytes; false when the text is
// not strict base64.
bool base64_decode_into(std::string_view text, std::uint8_t* out);

// The URL-safe alphabet ("-" and "_" for "+" and "/") without padding, as PKCE values and
// token payloads use it. Decoding is as strict: no padding, no character of the standard
// alphabet's own, no impossible length, the unused low bits zero.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

template <class Bytes = std::vector<std::uint8_t>>
std::optional<Bytes> base64_decode(std::string_view text) {
    auto size = base64_decoded_size(text);
    if (!size) return std::nullopt;
    Bytes out(*size, 0);
    if (!base64_decode_into(text, reinterpret_cast<std::uint8_t*>(out.data()))) return std::nullopt;
    return out;
}

} // namespace zel::lib
