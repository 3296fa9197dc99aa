/*
 * Splits a URL into normalized parts much as browsers do, resolves relative references against a
 * parsed base and compares origins. Parsing cleans the text, takes the scheme, cuts off fragment
 * and query, then reads authority and path, with encoding rules that depend on the part and the
 * scheme. Resolution builds a full text and parses it again, so both routes share the same checks.
 * The href field is derived from the other fields and must be rebuilt when one of them changes.
 * Hosts stay text in the URL; their numeric value is worked out for comparison.
 */
#include "lib/web_url.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace zel::lib {

namespace {

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Changes ASCII letters alone, whatever the locale, so the bytes of a multi-byte character pass
// through intact and the length stays the same.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_text(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lower(c);
    return out;
}

// Which bytes each part of a URL percent-encodes (besides C0 controls and non-ASCII).
enum class Part { Opaque, Path, Query, SpecialQuery, Fragment, Userinfo };

// "%" is in none of these sets, so existing escapes stay as written and encoding an encoded part
// again changes nothing. resolve_web_url depends on this, because it parses pieces of an already
// encoded base a second time.
bool must_encode(unsigned char c, Part part) {
    if (c < 0x20 || c >= 0x7f) return true;
    switch (part) {
    case Part::Opaque: return false;
    case Part::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Part::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Part::SpecialQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case Part::Path:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
               c == '}';
    case Part::Userinfo:
        // The range from "[" to "^" also takes in the backslash and "]".
        return must_encode(c, Part::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
               (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

std::string encode(std::string_view s, Part part) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    // The loop variable must be unsigned: as a negative char, a byte from 0x80 up would index
    // outside the hex table. The bytes C3 A9 come out as "%C3%A9".
    for (unsigned char c : s) {
        if (must_encode(c, part)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Gives 0 to 15, or -1 for a character that is not a hex digit, so callers also use it as the test
// for one.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Special schemes read a backslash in the path as a slash and get at least "/" as their path;
// apart from file, they also need a host. The comparison expects the lower-case scheme that
// scheme_of returns.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Empty for a scheme without a default, file included; a port given there never equals it and is
// kept.
std::string_view default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

bool forbidden_host_byte(unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '#' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
           c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

// A bracketed IPv6 host, kept in lower case as written (hex digits, ":" and a dotted tail).
std::optional<std::string> ipv6_host(std::string_view inside) {
    if (inside.empty()) return std::nullopt;
    for (char c : inside)
        if (!(hex_value(c) >= 0 || c == ':' || c == '.')) return std::nullopt;
    if (inside.find(':') == std::string_view::npos) return std::nullopt;
    return "[" + lower_text(inside) + "]";
}

// Host of a special scheme: percent-decoded, ASCII only, lower-cased, no forbidden byte.
// Hosts with non-ASCII letters are refused rather than guessed at.
std::optional<std::string> domain_host(std::string_view raw) {
    // Decoding comes before the checks so that an escaped delimiter is caught too: "a%2Fb" becomes
    // "a/b" and is refused. A "%" still present after decoding is refused as well.
    std::string host = percent_decode(raw);
    if (host.empty()) return std::nullopt;
    for (unsigned char c : host) {
        if (c >= 0x80 || forbidden_host_byte(c) || c == '%') return std::nullopt;
    }
    return lower_text(host);
}

// Host of another scheme: kept as written, with controls and non-ASCII percent-encoded.
std::optional<std::string> opaque_host(std::string_view raw) {
    for (unsigned char c : raw) {
        if (c == 0 || c == '\t' || c == '\n' || c == '\r' || (c > 0x20 && c < 0x7f && forbidden_host_byte(c)) || c == ' ')
            return std::nullopt;
    }
    return encode(raw, Part::Opaque);
}

bool single_dot(std::string_view seg) { return seg == "." || lower_text(seg) == "%2e"; }
// Escaped dots count as dots, so "/a/%2e%2e/b" resolves to "/b" just as "/a/../b" does.
bool double_dot(std::string_view seg) {
    std::string s = lower_text(seg);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// A hierarchical path ("/a/b"), dot segments resolved, each segment encoded.
std::string resolve_path(std::string_view raw, bool special) {
    std::string text(raw);
    if (special)
        for (auto& c : text)
            if (c == '\\') c = '/';
    std::vector<std::string> out;
    std::size_t start = (!text.empty() && text[0] == '/') ? 1 : 0;
    if (text.empty()) return special ? "/" : "";
    while (true) {
        std::size_t slash = text.find('/', start);
        std::string_view seg = std::string_view(text).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        bool last = slash == std::string::npos;
        if (double_dot(seg)) {
            // "/a/b/../c" collects a and b, drops b and adds c, giving "/a/c". With nothing left
            // to drop, ".." is ignored, so a path cannot climb above its root.
            if (!out.empty()) out.pop_back();
            // A dot segment at the end leaves an empty last segment, which preserves the closing
            // slash: "/a/b/.." gives "/a/".
            if (last) out.emplace_back();
        } else if (single_dot(seg)) {
            if (last) out.emplace_back();
        } else {
            out.push_back(encode(seg, Part::Path));
        }
        if (last) break;
        start = slash + 1;
    }
    std::string path;
    for (const auto& seg : out) path += "/" + seg;
    return path.empty() ? "/" : path;
}

// Carries the pieces found between "//" and the path back to parse_web_url, which puts them into
// the URL.
struct Authority {
    std::string username; // encoded, "" when none
    std::string password; // encoded, "" when none
    std::string host;
    std::string port;     // "" when none or the default
};

std::optional<Authority> parse_authority(std::string_view raw, std::string_view scheme, bool special) {
    Authority a;
    // The last "@" ends the credentials, and earlier ones belong to them: "a@b:c@h" gives user
    // "a%40b", password "c" and host "h".
    std::size_t at = raw.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view info = raw.substr(0, at);
        std::size_t colon = info.find(':');
        a.username = encode(info.substr(0, colon), Part::Userinfo);
        if (colon != std::string_view::npos && colon + 1 < info.size())
            a.password = encode(info.substr(colon + 1), Part::Userinfo);
        raw = raw.substr(at + 1);
        if (raw.empty()) return std::nullopt;
    }
    std::string_view host_text = raw, port_text;
    bool has_port = false;
    // The bracket case comes first because the colons inside an IPv6 address would otherwise be
    // taken for the start of a port.
    if (!raw.empty() && raw.front() == '[') {
        std::size_t close = raw.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host_text = raw.substr(0, close + 1);
        std::string_view after = raw.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            has_port = true;
            port_text = after.substr(1);
        }
    } else if (std::size_t colon = raw.find(':'); colon != std::string_view::npos) {
        host_text = raw.substr(0, colon);
        port_text = raw.substr(colon + 1);
        has_port = true;
    }
    // A colon with nothing after it, as in "h:", is accepted and counts as no port.
    if (has_port && !port_text.empty()) {
        std::uint32_t value = 0;
        for (char c : port_text) {
            if (!is_digit(static_cast<unsigned char>(c))) return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            // Testing after each digit keeps the value small, so a long run of digits cannot wrap
            // around to a valid port.
            if (value > 65535) return std::nullopt;
        }
        // Writing the number back drops leading zeros: "0443" on https becomes "443", the default,
        // and is left out. same_origin relies on this form when it compares ports as text.
        std::string port = std::to_string(value);
        if (port != default_port(scheme)) a.port = port;
    }
    std::optional<std::string> host;
    if (!host_text.empty() && host_text.front() == '[')
        host = ipv6_host(host_text.substr(1, host_text.size() - 2));
    else if (special)
        host = domain_host(host_text);
    else
        host = opaque_host(host_text);
    if (!host) return std::nullopt;
    // An empty host may stand alone, but not beside credentials or a port, which would then belong
    // to nothing.
    if (host->empty() && (!a.username.empty() || !a.password.empty() || !a.port.empty())) return std::nullopt;
    a.host = *host;
    return a;
}

// Leading and trailing controls and spaces go; tabs and line breaks go everywhere.
std::string cleaned(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string text;
    text.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    return text;
}

// The lower-cased scheme when the text begins with one and its ":".
std::optional<std::string> scheme_of(std::string_view text) {
    if (text.empty() || !is_alpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    std::size_t colon = 1;
    while (colon < text.size()) {
        auto c = static_cast<unsigned char>(text[colon]);
        if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) break;
        ++colon;
    }
    // Text such as "page.html" or "a/b" reaches its end or another character before a colon, so it
    // has no scheme; resolve_web_url then treats it as relative.
    if (colon >= text.size() || text[colon] != ':') return std::nullopt;
    return lower_text(text.substr(0, colon));
}

// "scheme:", then "//", the user name and password, the host and the port when it has a host.
std::string up_to_path(const WebUrl& url) {
    std::string out = url.scheme + ":";
    if (url.host) {
        out += "//";
        // Either part is enough for the "@", so a password without a user name is written as
        // ":pw@".
        if (!url.username.empty() || !url.password.empty()) {
            out += url.username;
            if (!url.password.empty()) out += ":" + url.password;
            out += "@";
        }
        out += *url.host;
        if (!url.port.empty()) out += ":" + url.port;
    }
    return out;
}

std::string serialize(const WebUrl& url) {
    std::string out = up_to_path(url);
    out += url.path;
    if (url.query) out += "?" + *url.query;
    if (url.fragment) out += "#" + *url.fragment;
    return out;
}

// One part of an IPv4 address in the browser's reading: decimal, "0x" hex or "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
        // "0x" with no digits after it counts as zero.
        if (part.empty()) return 0;
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = hex_value(c);
        // hex_value accepts up to 15, so the radix is enforced here: "08" fails as octal, and
        // host_value then compares such a host as a name.
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        // The limit is tested after each digit, so at most 0xffffffff is multiplied by 16 and the
        // 64-bit value cannot overflow.
        if (value > 0xffffffffULL) return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> ipv4_value(std::string_view host) {
    if (host.ends_with('.')) host.remove_suffix(1);
    std::vector<std::uint64_t> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = host.find('.', start);
        auto n = ipv4_number(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (!n) return std::nullopt;
        parts.push_back(*n);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // This test must come before the width below is computed, because 5 - parts.size() is unsigned
    // and would wrap for six parts.
    if (parts.size() > 4) return std::nullopt;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        if (parts[i] > 255) return std::nullopt;
    const unsigned last_bits = 8 * static_cast<unsigned>(5 - parts.size());
    if (last_bits < 32 && parts.back() >= (1ULL << last_bits)) return std::nullopt;
    std::uint64_t value = parts.back();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) value += parts[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(value);
}

// The eight groups of a bracketed IPv6 address ("::" expanded, a dotted tail read as two).
std::optional<std::array<std::uint16_t, 8>> ipv6_value(std::string_view host) {
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') return std::nullopt;
    std::string_view inside = host.substr(1, host.size() - 2);
    // Groups before "::" collect in head and those after it in tail; `into` points at the list
    // being filled. For "::1" head stays empty and tail holds 1.
    std::vector<std::uint16_t> head, tail;
    bool compressed = false;
    auto* into = &head;
    std::size_t i = 0;
    if (inside.starts_with("::")) {
        compressed = true;
        into = &tail;
        i = 2;
    }
    while (i < inside.size()) {
        std::size_t end = inside.find(':', i);
        std::string_view piece = inside.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        // A dotted piece is read as IPv4 in last place alone; earlier in the address it is refused
        // by the tests below. Its 32 bits fill two groups.
        if (piece.find('.') != std::string_view::npos && end == std::string_view::npos) {
            auto v4 = ipv4_value(piece);
            if (!v4) return std::nullopt;
            into->push_back(static_cast<std::uint16_t>(*v4 >> 16));
            into->push_back(static_cast<std::uint16_t>(*v4 & 0xffff));
            break;
        }
        // An empty piece means a stray colon. Four hex digits at most keep the value within 16
        // bits, so the cast below loses nothing.
        if (piece.empty() || piece.size() > 4) return std::nullopt;
        std::uint32_t v = 0;
        for (char c : piece) {
            int d = hex_value(c);
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        into->push_back(static_cast<std::uint16_t>(v));
        if (end == std::string_view::npos) break;
        if (end + 1 < inside.size() && inside[end + 1] == ':') {
            // A second "::" is refused because the number of zero groups each one stands for could
            // not be told.
            if (compressed) return std::nullopt;
            compressed = true;
            into = &tail;
            i = end + 2;
        } else {
            i = end + 1;
            if (i == inside.size()) return std::nullopt;
        }
    }
    // Without "::" the groups are all in head and must be exactly eight; with it, the two lists
    // together may hold at most eight.
    if (head.size() + tail.size() > 8 || (!compressed && head.size() != 8)) return std::nullopt;
    std::array<std::uint16_t, 8> out{};
    for (std::size_t k = 0; k < head.size(); ++k) out[k] = head[k];
    // The tail is aligned to the right and the gap stays zero: "1::2" sets the first group to 1
    // and the last to 2.
    for (std::size_t k = 0; k < tail.size(); ++k) out[8 - tail.size() + k] = tail[k];
    return out;
}

// A host as compared between origins: an address by its value, a name as written.
std::string host_value(std::string_view host) {
    // "[::1]" and "[0:0:0:0:0:0:0:1]" give the same text here. The prefixes keep the kinds apart,
    // so an IPv4 address does not equal the IPv6 address that embeds it.
    if (auto v6 = ipv6_value(host)) {
        std::string out = "6:";
        for (auto g : *v6) out += std::to_string(g) + ",";
        return out;
    }
    if (auto v4 = ipv4_value(host)) return "4:" + std::to_string(*v4);
    return "n:" + std::string(host);
}

} // namespace

std::optional<WebUrl> parse_web_url(std::string_view input) {
    std::string text = cleaned(input);
    auto scheme = scheme_of(text);
    if (!scheme) return std::nullopt;
    // Taken before the scheme is moved away below. Lower-casing keeps the length, so this is also
    // the position of the colon in the text.
    const std::size_t colon = scheme->size();

    WebUrl url;
    url.scheme = std::move(*scheme);
    std::string_view rest = std::string_view(text).substr(colon + 1);
    const bool special = is_special(url.scheme);

    // Fragment and query are split off first; what is left is the authority and path.
    std::string_view fragment, query;
    bool has_fragment = false, has_query = false;
    // The fragment is cut first because a "?" after "#" belongs to it: "/a#b?c" has the fragment
    // "b?c" and no query.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
        has_fragment = true;
    }
    if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
        has_query = true;
    }

    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
    // Special schemes other than file have an authority even without slashes, so "https:h/x" has
    // the host "h"; file and the remaining schemes need "//".
    const bool authority = special ? url.scheme != "file" || rest.starts_with("//")
                                   : rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
    if (authority) {
        std::size_t skip = 0;
        if (special && url.scheme != "file") {
            while (skip < rest.size() && is_slash(rest[skip])) ++skip;
        } else {
            skip = 2;
        }
        rest = rest.substr(skip);
        std::size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end])) ++end;
        // For file the last argument is false, so its host follows the opaque rules and may be
        // empty.
        auto parsed = parse_authority(rest.substr(0, end), url.scheme, special && url.scheme != "file");
        if (!parsed) return std::nullopt;
        if (special && url.scheme != "file" && parsed->host.empty()) return std::nullopt;
        url.host = parsed->host;
        url.username = std::move(parsed->username);
        url.password = std::move(parsed->password);
        url.port = std::move(parsed->port);
        rest = rest.substr(end);
        url.path = resolve_path(rest, special);
    } else if (special || (!rest.empty() && rest[0] == '/')) {
        // Without a host, a path that begins with "//" would read back as one: the URL
        // standard writes "/." before it ("mailto:/.//x", not "mailto://x").
        url.path = resolve_path(rest, special);
        if (url.path.starts_with("//")) url.path.insert(0, "/.");
    } else {
        // A path without a leading slash is not split into segments, so its dots and spaces stay:
        // "mailto:a b" keeps the path "a b".
        url.path = encode(rest, Part::Opaque);
    }
    if (has_query) url.query = encode(query, special ? Part::SpecialQuery : Part::Query);
    if (has_fragment) url.fragment = encode(fragment, Part::Fragment);
    // Must come last, since serialize reads the fields filled above.
    url.href = serialize(url);
    return url;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus_is_space) {
            out += ' ';
            continue;
        }
        // An escape needs two hex digits after it, so "%zz" or a final "%4" is copied as it
        // stands. The result is not decoded again: "%2541" gives "%41".
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The href must be rebuilt after the two fields are cleared, or it would still show them.
void WebUrl::drop_query_and_fragment() {
    query.reset();
    fragment.reset();
    href = serialize(*this);
}

// With the slash added, a relative reference resolves below this path instead of replacing its
// last segment.
void WebUrl::end_path_with_slash() {
    if (!path.ends_with('/')) path += '/';
    href = serialize(*this);
}

std::optional<WebUrl> resolve_web_url(const WebUrl& base, std::string_view reference) {
    std::string ref = cleaned(reference);
    const bool special = is_special(base.scheme);
    if (auto scheme = scheme_of(ref)) {
        // "https:x" against an https base is relative in the browser's reading.
        std::string_view after = std::string_view(ref).substr(scheme->size() + 1);
        const bool slash = !after.empty() && (after[0] == '/' || (special && after[0] == '\\'));
        if (!(special && *scheme == base.scheme && !slash)) return parse_web_url(ref);
        ref = std::string(after);
    }
    // A relative reference needs a special base with a host; a reference complete in itself has
    // already returned above.
    if (!special || !base.host) return std::nullopt;
    auto starts_with_slash = [&](std::size_t at) {
        return ref.size() > at && (ref[at] == '/' || ref[at] == '\\');
    };
    const std::string origin = up_to_path(base);
    std::string query = base.query ? "?" + *base.query : std::string();
    // Two slashes keep the base's scheme alone, so this test must come before the one for a single
    // slash, which also keeps credentials, host and port.
    if (starts_with_slash(0) && starts_with_slash(1)) return parse_web_url(base.scheme + ":" + ref);
    if (starts_with_slash(0)) return parse_web_url(origin + ref);
    // An empty reference repeats the base without its fragment. Below, one that starts with "?"
    // replaces the query, and one that starts with "#" keeps it.
    if (ref.empty()) return parse_web_url(origin + base.path + query);
    if (ref[0] == '?') return parse_web_url(origin + base.path + ref);
    if (ref[0] == '#') return parse_web_url(origin + base.path + query + ref);
    // Everything after the last slash is dropped. With the base path "/a/b", the reference "../c"
    // gives "/a/../c", which the parser resolves to "/c".
    std::string directory = base.path.substr(0, base.path.rfind('/') + 1);
    return parse_web_url(origin + directory + ref);
}

bool same_origin(const WebUrl& a, const WebUrl& b) {
    // A URL that fails this test has no origin to compare, so even two identical file URLs give
    // false. It also runs before the hosts are dereferenced below.
    auto has_origin = [](const WebUrl& u) { return is_special(u.scheme) && u.scheme != "file" && u.has_host(); };
    if (!has_origin(a) || !has_origin(b)) return false;
    return a.scheme == b.scheme && a.port == b.port && host_value(*a.host) == host_value(*b.host);
}

} // namespace zel::lib
