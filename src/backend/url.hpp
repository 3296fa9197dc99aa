#pragma once
// Pieces of URLs for backend and sign-in requests.
//
//   path_segment(id)      one path segment, percent-encoded; "", "." and ".." refused
//   form_encode(pairs)    application/x-www-form-urlencoded text (spaces as "+")
//   form_decode(text)     the pairs of such a text, in order (bad escapes kept as written)
//   address_for_log(url)  an address as a log line may hold it (no query, no user information)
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

// An address as it may be logged: without its query and fragment (a presigned address carries
// its signature there) and without user information.
std::string address_for_log(std::string_view url);
// A text about a transfer (an HTTP client's error) with every appearance of `url`, of its
// query and of its user information replaced, so it can go into a log line.
std::string scrub_address(std::string_view text, std::string_view url);

[[noreturn]] void throw_exception_from_error(const SegmentError& e, const boost::source_location& loc);

} // namespace zel::backend
