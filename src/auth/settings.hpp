#pragma once
// Settings of sign-in and session keeping: built-in defaults, overridable from the
// environment in development builds, and by tests through the setters.
//
//   allowed_domain()   the organisation's e-mail domain, lower case, always with its
//                      leading "@" ("@zel.app"); dev: ZEL_ALLOWED_DOMAIN
//   provider_url()     the sign-in provider's origin; the authority the backend names must
//                      lie under it. Dev: ZEL_AUTH_PROVIDER_URL, and when ZEL_BACKEND_URL
//                      names a loopback http origin (the fake backend) that same origin
//   graph_base_url()   Microsoft Graph's service root; dev: ZEL_GRAPH_URL, and when
//                      ZEL_BACKEND_URL names a loopback http origin, that origin + "/graph/v1.0"
//   backend_base_url() the backend origin (config::app_config().backend_url)
//   login_timeout()    how long a sign-in waits for the browser to come back (5 minutes)
#include <chrono>
#include <string>
#include <string_view>

namespace zel::auth {

std::string allowed_domain();
std::string graph_base_url();
std::string provider_url();
// Whether an authority lies under the provider's origin.
bool authority_allowed(std::string_view authority);
std::string backend_base_url();
std::chrono::milliseconds login_timeout();

void set_allowed_domain(std::string_view domain); // "zel.app" or "@zel.app"
void set_graph_base_url(std::string url);
void set_provider_url(std::string url);
void set_login_timeout(std::chrono::milliseconds timeout);

// "zel.app" → "@zel.app"; lower case.
std::string normalize_domain(std::string_view domain);

} // namespace zel::auth
