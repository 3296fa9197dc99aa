#pragma once
// The shapes a server's successful answer comes in, for the commands that hand the server's
// value over as it came: a page that is no JSON, no content, null, a list, a text, and an object
// with members nobody here knows. Each says the JSON the page then receives, or none for a body
// that is no JSON (each command answers that its own way).
#include "fake_backend/fake_backend.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zel::test {

struct ReplyShape {
    const char* what;
    fake::Reply reply;
    std::optional<std::string> sent; // the answer's JSON text; none: the body is no JSON
};

// `object`: the command's own object, with members it knows and others.
inline std::vector<ReplyShape> reply_shapes(const std::string& object) {
    return {
        {"an HTML page", fake::Reply::text(200, "<html></html>", "text/html"), std::nullopt},
        {"no content (204)", fake::Reply::empty(204), std::nullopt},
        {"null", fake::Reply::json(200, "null"), "null"},
        {"a list", fake::Reply::json(200, "[1,2]"), "[1,2]"},
        {"a text", fake::Reply::json(200, R"("texto")"), R"("texto")"},
        {"an object with unknown members", fake::Reply::json(200, object), object},
    };
}

} // namespace zel::test
