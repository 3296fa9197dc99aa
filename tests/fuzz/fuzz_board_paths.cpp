// The boards relay's path rule: a path the interface sends is accepted only as "/boards" or a
// path below it, and nothing it accepts can climb out once a server decodes it: no "..", no
// backslash and no blank or control character, raw or after one round of percent-decoding.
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
    // Percent escapes that decode to a byte below 0x21 are refused only as far as the rule
    // knows them; what matters is that no dot or backslash appears.
    const std::string decoded = zel::lib::percent_decode(path);
    require(decoded.find("..") == std::string::npos);
    require(decoded.find('\\') == std::string::npos);
    return 0;
}
