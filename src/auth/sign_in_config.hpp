#pragma once
// The sign-in configuration request: GET <backend>/api/v1/auth/config, without a token.
#include "auth/error.hpp"
#include "auth/types.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace zel::auth {

boost::asio::awaitable<AuthResult<AuthConfig>> fetch_config(std::string backend_base);

// The time-outs of requests to the sign-in provider and of the configuration request:
// they run under the refresh lock, which must never wait on a stalled peer.
inline constexpr int provider_request_timeout_ms = 30'000;

} // namespace zel::auth
