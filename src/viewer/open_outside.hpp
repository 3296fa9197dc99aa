#pragma once
// Opening an address outside the app, in the system's default handler for its scheme:
// the browser for web pages, the mail program, Teams and the Office applications.
#include "domain/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/web_url.hpp"
#include "viewer/error.hpp"

#include <boost/system/result.hpp>

namespace zel::viewer {

// Whether the scheme is one the app hands to the system: http and https only with a host;
// mailto, msteams and the Office schemes with any host or none; never an address with a user
// name or password.
bool opens_outside(const lib::WebUrl& url);

// Hands an accepted address to the system; refused schemes give AddressRefused (not
// logged), a failure of the system OpenFailed (logged at warn).
zel::Result<void, ViewerError> open_outside(const lib::AppHandle& app, const lib::WebUrl& url);

} // namespace zel::viewer
