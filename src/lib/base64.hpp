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

// A strict base64 text decoded a piece at a time, for bytes that go on (into a pipe, say)
// without being held whole. The whole text is checked when the reader is made.
//
//   lib::Base64Pieces pieces(text);
//   if (!pieces.valid()) …;
//   while (auto n = pieces.next(buffer)) …;   // the next bytes, whole groups that fit
class Base64Pieces {
public:
    explicit Base64Pieces(std::string_view text);
    bool valid() const { return valid_; }
    // The bytes the whole text decodes to (0 when it is not valid).
    std::size_t size() const { return size_; }
    // Decodes the next groups into `out` (room for at least 3 bytes); how many bytes it wrote,
    // 0 once everything has been.
    std::size_t next(std::span<std::uint8_t> out);

private:
    std::string_view text_;
    std::size_t at_ = 0; // characters decoded so far
    std::size_t size_ = 0;
    bool valid_ = false;
};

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
