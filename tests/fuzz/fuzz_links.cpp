// The link parser (addresses a page hands to `open_link`, and the GTK shell's navigation
// checks). What it writes must read back as the same address: scheme, host and text, so
// the host the opener is judged on is the host the browser will use. The written form is
// one argument for another program: printable ASCII only.
#include "lib/web_url.hpp"
#include "viewer/open_outside.hpp"
#include "fuzz/require.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using zel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto url = zel::lib::parse_web_url(input);
    if (!url) return 0;
    require(!url->scheme.empty() && url->href.starts_with(url->scheme + ":"));
    for (unsigned char c : url->href) require(c >= 0x20 && c < 0x7f);
    auto again = zel::lib::parse_web_url(url->href);
    require(again.has_value());
    require(again->href == url->href);
    require(again->scheme == url->scheme);
    require(again->host == url->host);
    require(zel::viewer::opens_outside(*again) == zel::viewer::opens_outside(*url));
    return 0;
}
