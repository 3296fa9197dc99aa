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
//
// References resolve against a base the browser's way, and origins compare scheme, host (an
// IP address by value) and port (an explicit default port is the same as none):
//
//   resolve_web_url(*parse_web_url("https://h/a/b"), "c.json")   → "https://h/a/c.json"
//   same_origin(*parse_web_url("https://127.1/"), *parse_web_url("https://127.0.0.1:443/x")) → true
#include <optional>
#include <string>
#include <string_view>

namespace zel::lib {

struct WebUrl {
    std::string scheme;              // lower case, without the ":"
    std::optional<std::string> host; // present when the URL has an authority (may be empty)
    std::string href;                // the whole URL, serialized

    // The parts `href` is written from, each as serialized (percent-encoded).
    std::string username;
    std::string password;
    std::string port;                    // empty when none or the scheme's default
    std::string path;                    // "/a/b" (or the opaque text of a URL without one)
    std::optional<std::string> query;    // without the "?"
    std::optional<std::string> fragment; // without the "#"

    bool has_host() const { return host.has_value() && !host->empty(); }
    // A user name or a password before the host ("https://ana:senha@host/"): an address that
    // shows one host and may mean another to whoever reads it.
    bool has_credentials() const { return !username.empty() || !password.empty(); }

    // Drop the query and the fragment; end the path with "/" (`href` follows).
    void drop_query_and_fragment();
    void end_path_with_slash();
};

// None when the text is not an absolute URL (no scheme, a bad host or port).
std::optional<WebUrl> parse_web_url(std::string_view input);

// "%XX" escapes decoded (one that is not two hex digits stays as written); with
// `plus_is_space`, "+" is a space too (form encoding).
std::string percent_decode(std::string_view text, bool plus_is_space = false);

// `reference` (relative or absolute) resolved against `base`; none when it does not resolve
// (a relative reference against a base without a host, say).
std::optional<WebUrl> resolve_web_url(const WebUrl& base, std::string_view reference);

// Same scheme, same host (IPv4 and IPv6 addresses compared by value) and same port. Only
// http(s)-like URLs with a host have an origin: anything else matches nothing.
bool same_origin(const WebUrl& a, const WebUrl& b);

} // namespace zel::lib
