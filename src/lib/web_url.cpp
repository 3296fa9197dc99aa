#include "lib/web_url.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace zel::lib {

namespace {

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_text(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lower(c);
    return out;
}

// Which bytes each part of a URL percent-encodes (besides C0 controls and non-ASCII).
enum class Part { Opaque, Path, Query, SpecialQuery, Fragment, Userinfo };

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
        return must_encode(c, Part::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
               (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

std::string encode(std::string_view s, Part part) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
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

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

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
            if (!out.empty()) out.pop_back();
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

struct Authority {
    std::string userinfo; // encoded, "" when none
    std::string host;
    std::string port;     // "" when none or the default
};

std::optional<Authority> parse_authority(std::string_view raw, std::string_view scheme, bool special) {
    Authority a;
    std::size_t at = raw.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view info = raw.substr(0, at);
        std::size_t colon = info.find(':');
        a.userinfo = encode(info.substr(0, colon), Part::Userinfo);
        if (colon != std::string_view::npos && colon + 1 < info.size())
            a.userinfo += ":" + encode(info.substr(colon + 1), Part::Userinfo);
        raw = raw.substr(at + 1);
        if (raw.empty()) return std::nullopt;
    }
    std::string_view host_text = raw, port_text;
    bool has_port = false;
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
    if (has_port && !port_text.empty()) {
        std::uint32_t value = 0;
        for (char c : port_text) {
            if (!is_digit(static_cast<unsigned char>(c))) return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
            if (value > 65535) return std::nullopt;
        }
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
    if (host->empty() && (!a.userinfo.empty() || !a.port.empty())) return std::nullopt;
    a.host = *host;
    return a;
}

} // namespace

std::optional<WebUrl> parse_web_url(std::string_view input) {
    // Leading and trailing controls and spaces go; tabs and line breaks go everywhere.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string text;
    text.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') text += c;

    if (text.empty() || !is_alpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    std::size_t colon = 1;
    while (colon < text.size()) {
        auto c = static_cast<unsigned char>(text[colon]);
        if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) break;
        ++colon;
    }
    if (colon >= text.size() || text[colon] != ':') return std::nullopt;

    WebUrl url;
    url.scheme = lower_text(std::string_view(text).substr(0, colon));
    std::string_view rest = std::string_view(text).substr(colon + 1);
    const bool special = is_special(url.scheme);

    // Fragment and query are split off first; what is left is the authority and path.
    std::string_view fragment, query;
    bool has_fragment = false, has_query = false;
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

    std::string serialized = url.scheme + ":";
    auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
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
        auto parsed = parse_authority(rest.substr(0, end), url.scheme, special && url.scheme != "file");
        if (!parsed) return std::nullopt;
        if (special && url.scheme != "file" && parsed->host.empty()) return std::nullopt;
        url.host = parsed->host;
        serialized += "//";
        if (!parsed->userinfo.empty()) serialized += parsed->userinfo + "@";
        serialized += parsed->host;
        if (!parsed->port.empty()) serialized += ":" + parsed->port;
        rest = rest.substr(end);
        serialized += resolve_path(rest, special);
    } else if (special || (!rest.empty() && rest[0] == '/')) {
        // Without a host, a path that begins with "//" would read back as one: the URL
        // standard writes "/." before it ("mailto:/.//x", not "mailto://x").
        auto path = resolve_path(rest, special);
        if (path.starts_with("//")) serialized += "/.";
        serialized += path;
    } else {
        serialized += encode(rest, Part::Opaque);
    }
    if (has_query) serialized += "?" + encode(query, special ? Part::SpecialQuery : Part::Query);
    if (has_fragment) serialized += "#" + encode(fragment, Part::Fragment);
    url.href = std::move(serialized);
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

} // namespace zel::lib
