#include "lib/base64.hpp"

#include <array>

namespace zel::lib {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each character of the alphabet; 64 marks padding and 255 anything else.
constexpr std::array<std::uint8_t, 256> inverse_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& x : t) x = 255;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
    t['='] = 64;
    return t;
}
constexpr auto INVERSE = inverse_table();

std::size_t padding_of(std::string_view text) {
    if (text.empty() || text.back() != '=') return 0;
    return text[text.size() - 2] == '=' ? 2 : 1;
}

} // namespace

void base64_append(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t start = out.size();
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* p = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *p++ = ALPHABET[(n >> 18) & 63];
        *p++ = ALPHABET[(n >> 12) & 63];
        *p++ = ALPHABET[(n >> 6) & 63];
        *p++ = ALPHABET[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16;
        *p++ = ALPHABET[(n >> 18) & 63];
        *p++ = ALPHABET[(n >> 12) & 63];
        *p++ = '=';
        *p++ = '=';
    } else if (rest == 2) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        *p++ = ALPHABET[(n >> 18) & 63];
        *p++ = ALPHABET[(n >> 12) & 63];
        *p++ = ALPHABET[(n >> 6) & 63];
        *p++ = '=';
    }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::size_t> base64_decoded_size(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    return text.size() / 4 * 3 - padding_of(text);
}

bool base64_decode_into(std::string_view text, std::uint8_t* out) {
    if (text.size() % 4 != 0) return false;
    const std::size_t pad = padding_of(text);
    const std::size_t groups = text.size() / 4;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Every group but the last: four characters of the alphabet, three bytes.
    const std::size_t full = pad == 0 ? groups : groups - 1;
    for (std::size_t g = 0; g < full; ++g, in += 4) {
        const std::uint8_t a = INVERSE[in[0]], b = INVERSE[in[1]], c = INVERSE[in[2]], d = INVERSE[in[3]];
        if ((a | b | c | d) & 0xC0) return false; // padding or a character outside the alphabet
        const std::uint32_t n = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        *out++ = static_cast<std::uint8_t>(n >> 16);
        *out++ = static_cast<std::uint8_t>(n >> 8);
        *out++ = static_cast<std::uint8_t>(n);
    }
    if (pad == 0) return true;
    // The padded last group: "xx==" gives one byte, "xxx=" two; the bits the padding leaves
    // unused must be zero.
    const std::uint8_t a = INVERSE[in[0]], b = INVERSE[in[1]];
    if ((a | b) & 0xC0) return false;
    if (pad == 2) {
        if (b & 0x0F) return false;
        *out = static_cast<std::uint8_t>((a << 2) | (b >> 4));
        return true;
    }
    const std::uint8_t c = INVERSE[in[2]];
    if ((c & 0xC0) || (c & 0x03)) return false;
    out[0] = static_cast<std::uint8_t>((a << 2) | (b >> 4));
    out[1] = static_cast<std::uint8_t>((b << 4) | (c >> 2));
    return true;
}

Base64Pieces::Base64Pieces(std::string_view text) : text_(text) {
    const auto size = base64_decoded_size(text);
    if (!size) return;
    // Checked whole, a stretch at a time, without keeping what it decodes to.
    std::array<std::uint8_t, 3072> scratch;
    for (std::size_t at = 0; at < text.size(); at += 4096) {
        const auto stretch = text.substr(at, 4096);
        // Padding ends the whole text only, never a stretch before its end.
        const bool last = at + stretch.size() == text.size();
        if ((!last && stretch.back() == '=') || !base64_decode_into(stretch, scratch.data())) return;
    }
    size_ = *size;
    valid_ = true;
}

std::size_t Base64Pieces::next(std::span<std::uint8_t> out) {
    if (!valid_ || at_ >= text_.size()) return 0;
    // Whole groups only, so that only the last piece can end in padding.
    const std::size_t characters = std::min(text_.size() - at_, out.size() / 3 * 4);
    const auto piece = text_.substr(at_, characters);
    const std::size_t bytes = *base64_decoded_size(piece);
    (void)base64_decode_into(piece, out.data());
    at_ += characters;
    return bytes;
}

std::string base64url_encode(std::string_view bytes) {
    std::string text = base64_encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return text;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    // The standard text of the same bytes: swap the two characters back and pad; characters of
    // the standard alphabet's own or padding were never part of a URL-safe text.
    std::string standard;
    standard.reserve(text.size() + 3);
    for (char c : text) {
        if (c == '+' || c == '/' || c == '=') return std::nullopt;
        standard += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    if (standard.size() % 4 == 1) return std::nullopt;
    while (standard.size() % 4 != 0) standard += '=';
    return base64_decode<std::string>(standard);
}

} // namespace zel::lib
