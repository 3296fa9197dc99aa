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

// The caller: the e-mail of the identity token it brings (its user name without one), lower-cased.
inline std::optional<std::string> caller(const Request& r) {
    auto claims = auth::read_claims(r.bearer());
    if (!claims) return std::nullopt;
    if (claims->email) return lib::lower(*claims->email);
    if (claims->preferred_username) return lib::lower(*claims->preferred_username);
    return std::nullopt;
}

} // namespace zel::fake::replies
