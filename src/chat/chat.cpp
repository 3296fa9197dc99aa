/*
 * Keeps the change event and its null payload together for callers.
 */
#include "chat/chat.hpp"

#include "chat/events.hpp"
#include "lib/emit.hpp"

namespace zel::chat {

void notify(const lib::AppHandle& app) { lib::emit(app, chats_changed, nullptr); }

} // namespace zel::chat
