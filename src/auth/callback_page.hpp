#pragma once
// The page the browser shows after the sign-in redirect reaches the loopback listener.
// Self-contained (styles, the interface's fonts, script and the product mark inline): the
// listener closes as soon as it has answered. Portuguese by default; English when the
// browser's language does not start with "pt".
#include "auth/error.hpp"

#include <optional>
#include <string>

namespace zel::auth {

// The success page, or the failure page naming what went wrong.
std::string callback_page(const std::optional<AuthError>& failure = std::nullopt);

} // namespace zel::auth
