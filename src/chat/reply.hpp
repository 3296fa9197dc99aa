#pragma once
// The reply to one chat message: the attachments checked, the user's message stored (and an
// untitled chat named after it), the request built (chat/request.hpp), the answer streamed from
// the agent route "/chat" as "chat:phase" / "chat:delta", and stored with the sources the
// search found, then "chat:done". Every failure sends exactly one "chat:failed".
#include "agents/agents.hpp"
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"
#include "storage/documents.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::chat {

// An image as the interface sends it: `data` is its bytes in base64, without a "data:" prefix.
struct NewImage {
    std::string name;
    std::string mime;
    std::string data;
};
constexpr auto describe(json::Tag<NewImage>) {
    return json::record<NewImage>("NewImage", json::required("name", &NewImage::name),
                                    json::required("mime", &NewImage::mime),
                                    json::required("data", &NewImage::data));
}

// The bounds of one message.
inline constexpr std::size_t MAX_IMAGES = 6;
inline constexpr std::size_t MAX_IMAGE_BYTES = 8'388'608;
inline constexpr std::size_t MAX_DOCUMENTS = 5;
inline constexpr std::size_t MAX_NAME_CHARS = 200;
inline constexpr std::size_t MAX_DOCUMENT_CHARS = 40'000;
inline constexpr std::size_t MAX_TITLE_CHARS = 60;

// The images checked and decoded, in order; failures are `Server` codes: "chat_too_many_images", "chat_image_type",
// "chat_image_invalid", "chat_image_too_big".
agents::AgentResult<std::vector<DecodedImage>> decode(const std::vector<NewImage>& images);
// The documents checked and cut, in order: "chat_too_many_files", "arquivo_tipo",
// "arquivo_sem_texto".
agents::AgentResult<std::vector<AttachedDocument>> check(const std::vector<AttachedDocument>& documents);
// A chat's title from the first line of a message text that is not blank: at most 60
// characters, then "…".
std::string title_of(std::string_view text);

// The whole reply. Store failures fail with `Storage`, the client's with its codes, the agent's
// own error with its code.
boost::asio::awaitable<agents::AgentResult<storage::StoredChatMessage>> reply(
    lib::AppHandle app, std::string chat_id, std::string text, std::vector<NewImage> images,
    std::vector<AttachedDocument> documents, std::vector<std::string> kinds);

} // namespace zel::chat
