/*
 * Escapes and parses URL text, and strips addresses down for log lines. The encoders work byte by
 * byte over one shared set of characters that pass unescaped, so UTF-8 text becomes one %XX group
 * per non-ASCII byte. Scrubbing an error text builds on the loggable form of the address, then
 * also replaces the query and user information where they are quoted alone. The functions share no
 * mutable state and can be called in any order.
 */
#include "backend/url.hpp"

#include "lib/web_url.hpp"

#include <stdexcept>

namespace zel::backend {

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

constexpr char hex_digits[] = "0123456789ABCDEF";

// Taking `c` as unsigned keeps both table indexes within 0 to 15; a negative char would index
// before the table. Byte 0xC3 gives "%C3".
void append_escaped(std::string& out, unsigned char c) {
    out += '%';
    out += hex_digits[c >> 4];
    out += hex_digits[c & 0xF];
}

} // namespace

zel::Result<std::string, SegmentError> path_segment(std::string_view value) {
    if (value.empty()) return SegmentError{"segmento de caminho vazio"};
    // Dots pass unescaped, so these two would reach the URL intact and be resolved as path
    // navigation. A slash needs no such refusal: "a/b" becomes "a%2Fb", still one segment.
    if (value == "." || value == "..") return SegmentError{"segmento de caminho \".\" ou \"..\" recusado"};
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (unreserved(c)) out += static_cast<char>(c);
        else append_escaped(out, c);
    }
    return {boost::system::in_place_value, std::move(out)};
}

std::string form_component(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        // A literal '+' falls through to the escape as "%2B", so it can't be confused with a
        // space.
        if (c == ' ') out += '+';
        else if (unreserved(c) || c == '*') out += static_cast<char>(c);
        else append_escaped(out, c);
    }
    return out;
}

std::string form_encode(const FormPairs& pairs) {
    std::string out;
    for (const auto& [k, v] : pairs) {
        // Each pair writes at least "=", so `out` is empty only before the first pair, even when
        // names and values are empty.
        if (!out.empty()) out += '&';
        out += form_component(k);
        out += '=';
        out += form_component(v);
    }
    return out;
}

FormPairs form_decode(std::string_view text) {
    FormPairs pairs;
    std::size_t start = 0;
    // Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its name or
    // value. The last piece sets `start` to size + 1, which ends the loop.
    while (start <= text.size()) {
        auto end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        auto piece = text.substr(start, end - start);
        if (!piece.empty()) {
            // Only the first '=' separates: "a=b=c" gives "a" and "b=c".
            auto eq = piece.find('=');
            if (eq == std::string_view::npos) pairs.emplace_back(lib::percent_decode(piece, true), std::string());
            else pairs.emplace_back(lib::percent_decode(piece.substr(0, eq), true), lib::percent_decode(piece.substr(eq + 1), true));
        }
        start = end + 1;
    }
    return pairs;
}

std::string address_for_log(std::string_view url) {
    auto cut = url.find_first_of("?#");
    std::string out(url.substr(0, cut));
    // user information, if any, goes too
    auto scheme = out.find("://");
    if (scheme != std::string::npos) {
        auto host = scheme + 3;
        auto end = out.find('/', host);
        auto at = out.rfind('@', end == std::string::npos ? out.size() : end);
        if (at != std::string::npos && at >= host) out.erase(host, at + 1 - host);
    }
    return out;
}

std::string scrub_address(std::string_view text, std::string_view url) {
    std::string out(text);
    auto replace_all = [&out](std::string_view what, std::string_view with) {
        if (what.empty()) return;
        // The search resumes after the inserted text, so it ends even when `with` contains `what`,
        // as when the address has nothing to strip.
        for (auto at = out.find(what); at != std::string::npos; at = out.find(what, at + with.size()))
            out.replace(at, what.size(), with);
    };
    const std::string loggable = address_for_log(url);
    // The whole address goes first; replacing its parts earlier would stop it from matching.
    replace_all(url, loggable);
    // The secret parts alone, wherever the text quotes them.
    if (auto q = url.find_first_of("?#"); q != std::string_view::npos && q + 1 < url.size())
        replace_all(url.substr(q + 1), "…");
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
        auto host = scheme + 3;
        auto end = url.find_first_of("/?#", host);
        auto authority = url.substr(host, end == std::string_view::npos ? std::string_view::npos : end - host);
        if (auto at = authority.rfind('@'); at != std::string_view::npos && at > 0) replace_all(authority.substr(0, at), "…");
    }
    return out;
}

void throw_exception_from_error(const SegmentError& e, const boost::source_location&) {
    throw std::invalid_argument(e.text);
}

} // namespace zel::backend
