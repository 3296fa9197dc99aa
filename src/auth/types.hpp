#pragma once
// The records of sign-in and session keeping, with their JSON forms.
#include "domain/json/describe.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::auth {

// The sign-in configuration served by the backend at "/auth/config".
struct AuthConfig {
    std::string tenant_id;
    std::string client_id;
    std::string authority;
    std::vector<std::string> scopes;
};
constexpr auto describe(json::Tag<AuthConfig>) {
    return json::record<AuthConfig>("AuthConfig", json::required("tenant_id", &AuthConfig::tenant_id),
                                    json::required("client_id", &AuthConfig::client_id),
                                    json::required("authority", &AuthConfig::authority),
                                    json::required("scopes", &AuthConfig::scopes));
}

// The token endpoint's reply (code exchange and refresh).
struct TokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::string> id_token;
    std::optional<std::int64_t> expires_in;
};
constexpr auto describe(json::Tag<TokenResponse>) {
    return json::record<TokenResponse>("TokenResponse", json::required("access_token", &TokenResponse::access_token),
                                       json::optional("refresh_token", &TokenResponse::refresh_token),
                                       json::optional("id_token", &TokenResponse::id_token),
                                       json::optional("expires_in", &TokenResponse::expires_in));
}

// The token endpoint's error body.
struct OAuthError {
    std::optional<std::string> error;
    std::optional<std::string> error_description;
};
constexpr auto describe(json::Tag<OAuthError>) {
    return json::record<OAuthError>("OAuthError", json::optional("error", &OAuthError::error),
                                    json::optional("error_description", &OAuthError::error_description));
}

// The claims read from an id token's payload (the signature is not checked here).
struct IdTokenClaims {
    std::optional<std::int64_t> exp;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> preferred_username;
};
constexpr auto describe(json::Tag<IdTokenClaims>) {
    return json::record<IdTokenClaims>("IdTokenClaims", json::optional("exp", &IdTokenClaims::exp),
                                       json::optional("email", &IdTokenClaims::email),
                                       json::optional("name", &IdTokenClaims::name),
                                       json::optional("preferred_username", &IdTokenClaims::preferred_username));
}

// The session as kept in the keychain.
struct StoredSession {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::string> id_token;
    std::int64_t expires_at_ms = 0;
    std::string name;
    std::string email;

    friend bool operator==(const StoredSession&, const StoredSession&) = default;
};
constexpr auto describe(json::Tag<StoredSession>) {
    return json::record<StoredSession>(
        "StoredSession", json::required("access_token", &StoredSession::access_token),
        json::optional("refresh_token", &StoredSession::refresh_token),
        json::optional("id_token", &StoredSession::id_token),
        json::required("expires_at_ms", &StoredSession::expires_at_ms), json::required("name", &StoredSession::name),
        json::required("email", &StoredSession::email));
}

// What the page reads of the server's view of the signed-in user ("/me"), which `whoami` hands
// over as it came: the feature list (none at all means every feature is allowed) and the
// picture, under `photo`, else `foto`, else `picture`. It types the answer for the page; the core
// reads nothing through it.
struct Whoami {
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::vector<std::string>> features;
    std::optional<std::string> photo;
    std::optional<std::string> photo_alias; // the key "foto"
    std::optional<std::string> picture;
};
constexpr auto describe(json::Tag<Whoami>) {
    return json::record<Whoami>("Whoami", json::lenient("name", &Whoami::name), json::lenient("email", &Whoami::email),
                                json::lenient("features", &Whoami::features), json::lenient("photo", &Whoami::photo),
                                json::lenient("foto", &Whoami::photo_alias), json::lenient("picture", &Whoami::picture));
}

} // namespace zel::auth
