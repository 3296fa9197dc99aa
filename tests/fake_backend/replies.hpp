#pragma once
// What every route set of the fake backend answers with, and who calls it.
#include "auth/session.hpp"
#include "fake_backend.hpp"
#include "lib/trim.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace zel::fake::replies {

// 200 with the body.
inline Reply ok(const nlohmann::ordered_json& body) { return Reply::json(200, body.dump()); }
// The status with {"error": code}.
inline Reply error(int status, const char* code) {
    return Reply::json(status, nlohmann::ordered_json{{"error", code}}.dump());
}

// A text or null.
inline nlohmann::ordered_json optional_text(const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// The text at `key` of a JSON object, or nothing (not an object, no such key, not a text).
inline std::optional<std::string> text_at(const nlohmann::ordered_json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    return body[key].get<std::string>();
}
// The same, "" for nothing.
inline std::string text_of(const nlohmann::ordered_json& body, const char* key) { return text_at(body, key).value_or(""); }

// The caller: the e-mail of the identity token it brings (its user name without one), lower-cased.
inline std::optional<std::string> caller(const Request& r) {
    auto claims = auth::read_claims(r.bearer());
    if (!claims) return std::nullopt;
    if (claims->email) return lib::lower(*claims->email);
    if (claims->preferred_username) return lib::lower(*claims->preferred_username);
    return std::nullopt;
}

} // namespace zel::fake::replies
