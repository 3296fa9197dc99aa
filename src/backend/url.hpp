#pragma once
// Pieces of URLs for backend and sign-in requests.
//
//   path_segment(id)      one path segment, percent-encoded; "", "." and ".." refused
//   form_encode(pairs)    application/x-www-form-urlencoded text (spaces as "+")
//   form_decode(text)     the pairs of such a text, in order (bad escapes kept as written)
#include "domain/result.hpp"
#include <boost/system/result.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::backend {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Why a text cannot be one path segment.
struct SegmentError {
    SegmentError() = default;
    explicit SegmentError(std::string t) : text(std::move(t)) {}
    std::string text; // Portuguese, for logs
};

zel::Result<std::string, SegmentError> path_segment(std::string_view value);

std::string form_encode(const FormPairs& pairs);
std::string form_component(std::string_view value);
FormPairs form_decode(std::string_view text);

[[noreturn]] void throw_exception_from_error(const SegmentError& e, const boost::source_location& loc);

} // namespace zel::backend
