#pragma once
// The chats' rules above the store shared by their callers.
#include "lib/app_handle.hpp"

namespace zel::chat {

// Sends "chats:changed" (payload null) to every window; a failed send is ignored.
void notify(const lib::AppHandle& app);

} // namespace zel::chat
