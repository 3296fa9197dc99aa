#pragma once
// Events of sign-in and session keeping.
#include "lib/event.hpp"

#include <cstddef>

namespace zel::auth {

// The stored session could no longer be renewed and was removed: back to sign-in.
inline constexpr lib::Event<std::nullptr_t> session_expired{"auth:session-expired"};

} // namespace zel::auth
