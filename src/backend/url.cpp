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

void append_escaped(std::string& out, unsigned char c) {
    out += '%';
    out += hex_digits[c >> 4];
    out += hex_digits[c & 0xF];
}

} // namespace

zel::Result<std::string, SegmentError> path_segment(std::string_view value) {
    if (value.empty()) return SegmentError{"segmento de caminho vazio"};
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
        if (c == ' ') out += '+';
        else if (unreserved(c) || c == '*') out += static_cast<char>(c);
        else append_escaped(out, c);
    }
    return out;
}

std::string form_encode(const FormPairs& pairs) {
    std::string out;
    for (const auto& [k, v] : pairs) {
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
    while (start <= text.size()) {
        auto end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        auto piece = text.substr(start, end - start);
        if (!piece.empty()) {
            auto eq = piece.find('=');
            if (eq == std::string_view::npos) pairs.emplace_back(lib::percent_decode(piece, true), std::string());
            else pairs.emplace_back(lib::percent_decode(piece.substr(0, eq), true), lib::percent_decode(piece.substr(eq + 1), true));
        }
        start = end + 1;
    }
    return pairs;
}

void throw_exception_from_error(const SegmentError& e, const boost::source_location&) {
    throw std::invalid_argument(e.text);
}

} // namespace zel::backend
