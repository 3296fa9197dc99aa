#pragma once
// Absolute URLs read the way a browser reads them: the scheme lower-cased, the host of
// http(s)-like schemes lower-cased and checked, default ports dropped, dot segments of the
// path resolved, and every byte that may not appear in its part percent-encoded. The
// serialized form (`href`) is plain ASCII without spaces in its scheme and host, so it
// can be handed to another program as one argument.
//
//   parse_web_url("HTTPS://Example.com:443/a/../b c")  → https, host "example.com",
//                                                        href "https://example.com/b%20c"
//   parse_web_url("mailto:ana@velmora.com")            → mailto, no host
//   parse_web_url("velmora.com/x")                     → none (no scheme: not absolute)
#include <optional>
#include <string>
#include <string_view>

namespace zel::lib {

struct WebUrl {
    std::string scheme;              // lower case, without the ":"
    std::optional<std::string> host; // present when the URL has an authority (may be empty)
    std::string href;                // the whole URL, serialized

    bool has_host() const { return host.has_value() && !host->empty(); }
};

// None when the text is not an absolute URL (no scheme, a bad host or port).
std::optional<WebUrl> parse_web_url(std::string_view input);

// "%XX" escapes decoded (one that is not two hex digits stays as written); with
// `plus_is_space`, "+" is a space too (form encoding).
std::string percent_decode(std::string_view text, bool plus_is_space = false);

} // namespace zel::lib
