/*
 * Carries one chat message from the interface to a stored answer. `decode` and `check` validate
 * the attachments before anything is written; `stream_answer` then stores the user's message,
 * builds the request, streams the agent's reply as events and stores the answer. Each step needs
 * the one before it, and the first failure ends the sequence without undoing what is already
 * stored. `reply` wraps it all, so the failure event is sent from one place. Store calls go
 * through `run_blocking`, off the coroutine's own path.
 */
#include "chat/reply.hpp"

#include "agents/stream.hpp"
#include "chat/chat.hpp"
#include "chat/events.hpp"
#include "chat/request.hpp"
#include "lib/base64.hpp"
#include "lib/emit.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"

#include <array>

namespace zel::chat {

namespace {

using agents::AgentError;
using boost::asio::awaitable;

AgentError code(std::string_view c) { return AgentError::Server{std::string(c)}; }


constexpr std::array<std::string_view, 4> IMAGE_TYPES = {"image/png", "image/jpeg", "image/webp", "image/gif"};
// The same words that `FileKind` is described with in chat/file_kinds.hpp; a kind added there must
// be added here too, or its documents are refused as "arquivo_tipo".
constexpr std::array<std::string_view, 6> DOCUMENT_KINDS = {"word", "excel", "powerpoint", "pdf", "texto", "codigo"};

template <class List>
bool one_of(const List& list, std::string_view value) {
    for (auto item : list)
        if (item == value) return true;
    return false;
}

} // namespace

// All or nothing: the first bad image fails the whole list. The size bound applies to the decoded
// bytes, not to the longer base64 text.
agents::AgentResult<std::vector<DecodedImage>> decode(const std::vector<NewImage>& images) {
    if (images.size() > MAX_IMAGES) return code("chat_too_many_images");
    std::vector<DecodedImage> out;
    out.reserve(images.size());
    for (const auto& image : images) {
        if (!one_of(IMAGE_TYPES, image.mime)) return code("chat_image_type");
        auto bytes = lib::base64_decode(lib::trim(image.data));
        if (!bytes) return code("chat_image_invalid");
        if (bytes->size() > MAX_IMAGE_BYTES) return code("chat_image_too_big");
        std::string name(lib::utf8::first_chars(lib::trim(image.name), MAX_NAME_CHARS));
        if (name.empty()) name = "imagem";
        out.push_back({std::move(name), image.mime, std::move(*bytes)});
    }
    return out;
}

agents::AgentResult<std::vector<AttachedDocument>> check(const std::vector<AttachedDocument>& documents) {
    if (documents.size() > MAX_DOCUMENTS) return code("chat_too_many_files");
    std::vector<AttachedDocument> out;
    out.reserve(documents.size());
    for (const auto& document : documents) {
        if (!one_of(DOCUMENT_KINDS, document.kind)) return code("arquivo_tipo");
        // Tested on the full text, before the cut further down.
        if (lib::blank(document.text)) return code("arquivo_sem_texto");
        AttachedDocument checked;
        checked.name = lib::utf8::first_chars(lib::trim(document.name), MAX_NAME_CHARS);
        if (checked.name.empty()) checked.name = "arquivo";
        checked.kind = document.kind;
        checked.mime = std::string(lib::utf8::first_chars(document.mime, MAX_NAME_CHARS));
        checked.text = std::string(lib::utf8::first_chars(document.text, MAX_DOCUMENT_CHARS));
        checked.size = document.size < 0 ? 0 : document.size;
        // Both sizes are in bytes, and the kept text is a prefix of the received one, so a smaller
        // size means something was cut. A text of 50,000 characters keeps 40,000 and is marked; a
        // mark already set by the sender stays.
        checked.cut = document.cut || checked.text.size() < document.text.size();
        out.push_back(std::move(checked));
    }
    return out;
}

std::string title_of(std::string_view text) {
    auto line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = lib::trim(line);
    if (!lib::utf8::longer_than(line, MAX_TITLE_CHARS)) return std::string(line);
    // Trimmed again because the cut can fall just after a space, which would leave a gap before
    // the ellipsis. The ellipsis comes on top of the 60 characters, so a title can have 61.
    std::string title(lib::trim(lib::utf8::first_chars(line, MAX_TITLE_CHARS)));
    return title + "\u2026";
}

namespace {

// The reply; `reply` adds the one "chat:failed" of a failure.
awaitable<agents::AgentResult<storage::StoredChatMessage>> stream_answer(const lib::AppHandle& app,
                                                                     const std::string& chat_id, std::string_view text,
                                                                     const std::vector<NewImage>& received_images,
                                                                     const std::vector<AttachedDocument>& received_documents,
                                                                     std::vector<std::string> kinds) {
    // The parameters are references into the frame of `reply`, which awaits this coroutine to its
    // end and so keeps them alive across every suspension.
    auto& store = app.state<storage::Store>();
    // 1.
    ZEL_CO_TRY(auto images, decode(received_images));
    ZEL_CO_TRY(auto documents, check(received_documents));
    // 2.
    const std::string message(lib::trim(text));
    // An attachment alone is enough; only a message with no text, image or document is refused.
    if (message.empty() && images.empty() && documents.empty()) co_return code("chat_empty");
    // 3. Both reads before the message is stored.
    ZEL_CO_TRY(auto earlier, co_await lib::run_blocking([&] { return store.chat_messages(chat_id); }));
    ZEL_CO_TRY(auto stored_files, co_await lib::run_blocking([&] { return store.chat_files(chat_id); }));
    // 4.
    ZEL_CO_CHECK(co_await lib::run_blocking(
        [&] { return store.chat_append_with_files(chat_id, "user", message, {}, images, documents); }));
    // 5.
    std::string text_for_ai = message;
    // The substitute text goes only to the agent; the stored message stays empty. With both images
    // and documents attached, the image wording is used.
    if (message.empty()) {
        text_for_ai = images.empty() ? "(arquivo anexado, sem texto)" : "(imagem anexada, sem texto)";
    } else {
        ZEL_CO_CHECK(co_await lib::run_blocking([&]() -> storage::Result<void> {
            ZEL_TRY(auto title, store.chat_title(chat_id));
            // A title already set is kept. A chat begun with attachments alone skips this step, so
            // its first message with text names it.
            if (!title.empty()) return {};
            return store.chat_rename(chat_id, title_of(message));
        }));
    }
    // 6.
    Input input{std::move(text_for_ai), message, &earlier, &images, &documents, &stored_files, std::move(kinds)};
    auto searching = [&] { lib::emit(app, chat_phase, {chat_id, "searching"}); };
    ZEL_CO_TRY(auto request, co_await lib::run_blocking([&] { return build_request(store, input, searching); }));
    // 7.
    notify(app);
    // 8.
    ZEL_CO_TRY(auto reply, co_await agents::send(app, "/chat", std::move(request.body)));
    ZEL_CO_TRY(auto events, co_await agents::stream_reply(app, std::move(reply), "/chat"));
    agents::AnswerReading reading;
    reading.log_target = "chat";
    reading.agent_error_log = "o agente do Chat reportou erro ao responder";
    reading.empty_answer_log = "o agente do Chat terminou sem responder nada";
    reading.on_phase = [&](const std::string& phase) { lib::emit(app, chat_phase, {chat_id, phase}); };
    reading.on_delta = [&](const std::string& piece, bool) { lib::emit(app, chat_delta, {chat_id, piece}); };
    // 9.
    ZEL_CO_TRY(auto answer, co_await agents::read_answer(events, std::move(reading)));
    ZEL_CO_TRY(auto stored, co_await lib::run_blocking(
        [&] { return store.chat_append_with_files(chat_id, "assistant", answer, request.sources, {}, {}); }));
    // Sent after the append, because the event carries the stored record rather than the streamed
    // text.
    lib::emit(app, chat_done, stored);
    notify(app);
    co_return stored;
}

} // namespace

awaitable<agents::AgentResult<storage::StoredChatMessage>> reply(lib::AppHandle app, std::string chat_id,
                                                                     std::string text, std::vector<NewImage> images,
                                                                     std::vector<AttachedDocument> documents,
                                                                     std::vector<std::string> kinds) {
    auto answer = co_await stream_answer(app, chat_id, text, images, documents, std::move(kinds));
    // Every early return of `stream_answer` passes through this line, so an event sent inside it
    // as well would reach the interface twice.
    if (!answer) lib::emit(app, chat_failed, {chat_id, answer.error().code()});
    co_return answer;
}

} // namespace zel::chat
