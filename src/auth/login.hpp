#pragma once
// Browser sign-in: authorization code with PKCE through the system browser and a loopback
// listener on 127.0.0.1 that receives the redirect.
//
//   auto session = co_await auth::login(app);   // Session {name, email} or AuthError
//
// One attempt at a time in an application: a new attempt ends an abandoned one (it fails with `Callback`),
// and an attempt that gets no usable redirect within `login_timeout()` fails with
// `Callback` too. The browser's page tells the outcome (success or what went wrong).
#include "auth/error.hpp"
#include "auth/session.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>

namespace zel::auth {

struct PkcePair {
    std::string verifier;  // 43 characters
    std::string challenge; // 43 characters (S256 of the verifier)
    std::string state;     // 22 characters
};

PkcePair pkce_pair();
// base64url(SHA-256(verifier)), method S256.
std::string pkce_challenge(std::string_view verifier);

// The authorize URL with its query in the fixed order.
std::string authorize_url(const AuthConfig& config, const std::string& redirect_uri, const PkcePair& pkce);

boost::asio::awaitable<AuthResult<Session>> login(lib::AppHandle app);

// Work that waits for someone to sign in (what could not reach the backend signed out): each
// registered action runs after every successful sign-in, once the session is stored, on the
// sign-in's task. Actions must return at once (start a task for anything longer).
void after_sign_in(const lib::AppHandle& app, std::function<void(const lib::AppHandle&)> action);

} // namespace zel::auth
