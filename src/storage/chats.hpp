/*
 * Keeps chats, their folders and their messages in the SQLite database held by the Database base,
 * and answers each call with a Result. A chat must exist before chat_append_with_files can add to
 * it. chat_messages then lists attachments without their contents, which chat_image fetches for
 * one image and chat_files for all documents of a chat.
 */
#pragma once
// The AI chats: the chat tree, messages with their cited sources, attached images and
// documents.
#include "storage/database.hpp"
#include "storage/documents.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {

// The virtual base lets a class combine this with other stores that also inherit Database
// virtually and still hold a single Database, hence one writer and one reader pool.
class Chats : public virtual Database {
public:
    Result<ChatsTree> chats_tree();
    Result<void> chat_create(std::string_view id, const std::optional<std::string>& folder_id, std::string_view title);
    Result<void> chat_rename(std::string_view id, std::string_view title);
    Result<std::string> chat_title(std::string_view id);
    Result<void> chat_move(std::string_view id, const std::optional<std::string>& folder_id);
    Result<void> chat_delete(std::string_view id);
    Result<std::uint64_t> chat_clear(std::string_view id);
    Result<std::vector<StoredChatMessage>> chat_messages(std::string_view chat_id);
    Result<std::vector<StoredChatFile>> chat_files(std::string_view chat_id);
    Result<ChatImage> chat_image(std::int64_t image_id);
    Result<StoredChatMessage> chat_append_with_files(std::string_view chat_id, std::string_view role,
                                                     std::string_view text, const std::vector<ChatSource>& sources,
                                                     const std::vector<chat::DecodedImage>& images,
                                                     const std::vector<chat::AttachedDocument>& documents);
    Result<void> chat_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                    std::string_view name);
    Result<void> chat_folder_rename(std::string_view id, std::string_view name);
    Result<void> chat_folder_move(std::string_view id, const std::optional<std::string>& parent_id);
    Result<void> chat_folder_delete(std::string_view id);

protected:
    // Protected, so a Chats is only constructed as part of a derived class.
    Chats() = default;
};

} // namespace zel::storage
