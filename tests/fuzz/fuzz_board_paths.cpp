// The boards relay's path rule: a path the interface sends is accepted only as "/boards" or a
// path below it, and nothing it accepts can climb out once a server decodes it, once or again:
// no "..", no backslash and no control character, raw or after percent-decoding (and no blank
// as written); no "%" left for a second decoding to read; ASCII as written.
#include "backend/url.hpp"
#include "lib/web_url.hpp"
#include "boards/boards.hpp"
#include "fuzz/require.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using zel::fuzz::require;

namespace {

void free_of_steps(std::string_view path) {
    require(path.find("..") == std::string_view::npos);
    for (unsigned char c : path) require(c > 0x20 && c != 0x7f && c != '\\');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    if (!zel::boards::valid_path(path)) return 0;
    require(path == "/boards" || path.starts_with("/boards/") || path.starts_with("/boards?"));
    require(path.find("://") == std::string_view::npos);
    free_of_steps(path);
    for (unsigned char c : path) require(c < 0x80);
    // One decoding leaves no step, no backslash, no control character and no "%": a second
    // decoding changes nothing.
    const std::string decoded = zel::lib::percent_decode(path);
    require(decoded.find("..") == std::string::npos);
    require(decoded.find('\\') == std::string::npos);
    require(decoded.find('%') == std::string::npos);
    for (unsigned char c : decoded) require(c >= 0x20 && c != 0x7f);
    require(zel::lib::percent_decode(decoded) == decoded);
    return 0;
}
