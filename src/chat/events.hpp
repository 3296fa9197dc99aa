#pragma once
// The chats' events. "chats:changed": every window reloads its chat tree (the chat commands,
// the reply and the backup restore send it through `chat::notify`). One reply sends, in order:
// "chat:phase" "searching" (only when it searches), "chats:changed", any number of
// "chat:phase" and "chat:delta", then "chat:done" and "chats:changed"; or, when it fails,
// exactly one "chat:failed".
#include "domain/json/describe.hpp"
#include "lib/event.hpp"
#include "storage/documents.hpp"

#include <cstddef>
#include <string>

namespace zel::chat {

// The phase of a chat's answer, as the agent announced it ("searching" before the search).
struct ChatPhase {
    std::string chat_id;
    std::string phase;
    friend bool operator==(const ChatPhase&, const ChatPhase&) = default;
};
constexpr auto describe(json::Tag<ChatPhase>) {
    return json::record<ChatPhase>("ChatPhase", json::required("chatId", &ChatPhase::chat_id),
                                   json::required("phase", &ChatPhase::phase));
}

// One piece of a chat's answer text.
struct ChatDelta {
    std::string chat_id;
    std::string text;
    friend bool operator==(const ChatDelta&, const ChatDelta&) = default;
};
constexpr auto describe(json::Tag<ChatDelta>) {
    return json::record<ChatDelta>("ChatDelta", json::required("chatId", &ChatDelta::chat_id),
                                   json::required("text", &ChatDelta::text));
}

// A reply that failed, with the code `chat_send` answers.
struct ChatFailure {
    std::string chat_id;
    std::string code;
    friend bool operator==(const ChatFailure&, const ChatFailure&) = default;
};
constexpr auto describe(json::Tag<ChatFailure>) {
    return json::record<ChatFailure>("ChatFailure", json::required("chatId", &ChatFailure::chat_id),
                                     json::required("code", &ChatFailure::code));
}

inline constexpr lib::Event<std::nullptr_t> chats_changed{"chats:changed"};
inline constexpr lib::Event<ChatPhase> chat_phase{"chat:phase"};
inline constexpr lib::Event<ChatDelta> chat_delta{"chat:delta"};
inline constexpr lib::Event<storage::StoredChatMessage> chat_done{"chat:done"};
inline constexpr lib::Event<ChatFailure> chat_failed{"chat:failed"};

} // namespace zel::chat
