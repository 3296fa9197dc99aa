#pragma once
// The body a chat message sends to the agent route "/chat" (keys in byte order):
//   files     the message's images {content (base64), mime, name}, the documents the AI may read
//             {mime, name, text} and up to two whiteboard pictures "lousa-{n}.png"
//   history   the 12 newest stored messages {content, role}, note proposals as one line, the
//             names of their attachments, cut at 100,000 characters, blank ones left out
//   message   the text for the AI
//   notebook  the notebook context (chat/notes.hpp)
//   search    {sources: [{label, n, text}]}, only when the message asks for a search
// and the sources stored with the answer. Blocking (store calls).
#include "chat/search.hpp"
#include "lib/app_handle.hpp"
#include "storage/documents.hpp"
#include "storage/error.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::chat {

inline constexpr std::size_t HISTORY_SIZE = 12;
inline constexpr std::size_t MAX_HISTORY_CHARS = 100'000;
inline constexpr std::size_t MAX_AI_DOCUMENTS = 8;
inline constexpr std::size_t MAX_AI_DOCUMENT_CHARS = 200'000;
inline constexpr std::size_t MAX_WHITEBOARD_PICTURES = 2;

// What the request is built from.
struct Input {
    std::string text_for_ai; // the message text, or the placeholder of a message without text
    std::string message;     // the trimmed message text, possibly empty
    const std::vector<storage::StoredChatMessage>* earlier = nullptr; // stored before it, oldest first
    const std::vector<DecodedImage>* images = nullptr;
    const std::vector<AttachedDocument>* documents = nullptr;
    const std::vector<storage::StoredChatFile>* stored_files = nullptr; // newest first
    std::vector<std::string> kinds; // search kinds, possibly none
};

struct Request {
    lib::Json body;
    std::vector<storage::ChatSource> sources;
};

// A document as the AI reads it.
struct DocumentForAi {
    std::string name;
    std::string mime;
    std::string text;
    bool operator==(const DocumentForAi&) const = default;
};

// This message's documents, then the chat's stored ones newest first: each name and text once,
// at most 200,000 characters together (a document that does not fit is skipped, a later
// smaller one may still go), at most 8.
std::vector<DocumentForAi> documents_for_ai(const std::vector<AttachedDocument>& mine,
                                                const std::vector<storage::StoredChatFile>& stored);

// The history entries of the stored messages.
lib::Json history_json(const std::vector<storage::StoredChatMessage>& earlier);

// The previous question: the newest stored user message that is not blank, as stored.
std::optional<std::string> previous_question(const std::vector<storage::StoredChatMessage>& earlier);

// The whole request. With search kinds, "searching" is announced (through `searching`) before
// the search runs. Fails with the search's or the notebook context's store error.
storage::Result<Request> build_request(storage::Store& store, const Input& in,
                                      const std::function<void()>& searching);

} // namespace zel::chat
