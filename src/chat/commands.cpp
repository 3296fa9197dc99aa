// Command bodies of the chats. The tree commands are store operations; those that change the
// tree send "chats:changed" after they succeed. Reading an attached document goes to the
// extraction program and stores nothing. `chat_send` answers one message (chat/reply.hpp).
#include "chat/commands.hpp"

#include "notebook/notebook.hpp"
#include "notebook/in_store.hpp"
#include "chat/chat.hpp"
#include "chat/reply.hpp"
#include "chat/events.hpp"
#include "chat/extractor.hpp"
#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/base64.hpp"
#include "lib/command.hpp"
#include "lib/folder_arguments.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/uuid.hpp"
#include "storage/store.hpp"
#include "storage/text.hpp"

namespace zel::chat {

namespace {

using boost::asio::awaitable;

// The most messages a chat search reads (before one hit per chat is kept).
constexpr std::int64_t CHAT_SEARCH_LIMIT = 200;

using zel::notebook::in_store;

// A change of the tree: the event goes out only after the store succeeded.
lib::Outcome<void> announced(const lib::AppHandle& app, lib::Outcome<void> done) {
    if (done) notify(app);
    return done;
}

// The arguments of the rows that take two texts, each key beside the member it fills.
struct ChatTitle {
    std::string id;
    std::string title;
};
constexpr auto describe(json::Tag<ChatTitle>) {
    return lib::arguments<ChatTitle>(json::required("id", &ChatTitle::id), json::required("title", &ChatTitle::title));
}
struct ChatPlace {
    std::string id;
    std::optional<std::string> folder_id;
};
constexpr auto describe(json::Tag<ChatPlace>) {
    return lib::arguments<ChatPlace>(json::required("id", &ChatPlace::id),
                                     json::optional("folderId", &ChatPlace::folder_id));
}
struct AttachedFile {
    std::string name;
    std::string data; // the file's bytes in base64
};
constexpr auto describe(json::Tag<AttachedFile>) {
    return lib::arguments<AttachedFile>(json::required("name", &AttachedFile::name),
                                        json::required("data", &AttachedFile::data));
}

// One message of a chat: its text, attachments and the kinds of the user's material to search.
struct ChatSendArgs {
    std::string chat_id;
    std::string text;
    std::optional<std::vector<NewImage>> images;
    std::optional<std::vector<AttachedDocument>> documents;
    std::optional<std::vector<std::string>> search;
};
constexpr auto describe(json::Tag<ChatSendArgs>) {
    return lib::arguments<ChatSendArgs>(
        json::required("chatId", &ChatSendArgs::chat_id), json::required("text", &ChatSendArgs::text),
        json::optional("images", &ChatSendArgs::images), json::optional("documents", &ChatSendArgs::documents),
        json::optional("search", &ChatSendArgs::search));
}

awaitable<lib::Outcome<storage::ChatsTree>> chat_tree(storage::Store& store) {
    co_return co_await in_store([&] { return store.chats_tree(); });
}

awaitable<lib::Outcome<std::string>> chat_create(lib::AppHandle app, std::optional<std::string> folder_id) {
    auto id = lib::new_uuid();
    auto& store = app.state<storage::Store>();
    ZEL_CO_CHECK(co_await in_store([&] { return store.chat_create(id, folder_id, ""); }));
    notify(app);
    co_return id;
}

awaitable<lib::Outcome<void>> chat_rename(lib::AppHandle app, ChatTitle args) {
    const auto& id = args.id;
    const auto clean = zel::notebook::clean_name(args.title);
    auto& store = app.state<storage::Store>();
    co_return announced(app, co_await in_store([&] { return store.chat_rename(id, clean); }));
}

awaitable<lib::Outcome<void>> chat_move(lib::AppHandle app, ChatPlace args) {
    const auto& id = args.id;
    const auto& folder_id = args.folder_id;
    auto& store = app.state<storage::Store>();
    co_return announced(app, co_await in_store([&] { return store.chat_move(id, folder_id); }));
}

awaitable<lib::Outcome<void>> chat_delete(lib::AppHandle app, std::string id) {
    auto& store = app.state<storage::Store>();
    co_return announced(app, co_await in_store([&] { return store.chat_delete(id); }));
}

// Sent even when nothing was removed.
awaitable<lib::Outcome<std::uint64_t>> chat_clear(lib::AppHandle app, std::string chat_id) {
    auto& store = app.state<storage::Store>();
    ZEL_CO_TRY(auto removed, co_await in_store([&] { return store.chat_clear(chat_id); }));
    notify(app);
    co_return removed;
}

awaitable<lib::Outcome<std::string>> chat_folder_create(lib::AppHandle app, lib::NewFolder args) {
    const auto& parent_id = args.parent_id;
    const auto clean = zel::notebook::clean_name(args.name);
    if (clean.empty()) co_return storage::StorageError::Invalid;
    auto id = lib::new_uuid();
    auto& store = app.state<storage::Store>();
    ZEL_CO_CHECK(co_await in_store([&] { return store.chat_folder_create(id, parent_id, clean); }));
    notify(app);
    co_return id;
}

awaitable<lib::Outcome<void>> chat_folder_rename(lib::AppHandle app, lib::FolderName args) {
    const auto& id = args.id;
    const auto clean = zel::notebook::clean_name(args.name);
    if (clean.empty()) co_return storage::StorageError::Invalid;
    auto& store = app.state<storage::Store>();
    co_return announced(app, co_await in_store([&] { return store.chat_folder_rename(id, clean); }));
}

awaitable<lib::Outcome<void>> chat_folder_move(lib::AppHandle app, lib::FolderMove args) {
    const auto& id = args.id;
    const auto& parent_id = args.parent_id;
    auto& store = app.state<storage::Store>();
    co_return announced(app, co_await in_store([&] { return store.chat_folder_move(id, parent_id); }));
}

awaitable<lib::Outcome<void>> chat_folder_delete(lib::AppHandle app, std::string id) {
    auto& store = app.state<storage::Store>();
    co_return announced(app, co_await in_store([&] { return store.chat_folder_delete(id); }));
}

awaitable<lib::Outcome<std::vector<storage::StoredChatMessage>>> chat_messages(storage::Store& store,
                                                                              std::string chat_id) {
    co_return co_await in_store([&] { return store.chat_messages(chat_id); });
}

// A data URL of the stored image, ready to be an image source.
awaitable<lib::Outcome<std::string>> chat_image(storage::Store& store, std::int64_t id) {
    co_return co_await in_store([&]() -> storage::Result<std::string> {
        ZEL_TRY(auto image, store.chat_image(id));
        std::string url = "data:" + image.mime + ";base64,";
        lib::base64_append(url, image.bytes);
        return url;
    });
}

awaitable<lib::Outcome<std::vector<storage::SearchHit>>> chat_search(storage::Store& store, std::string text) {
    // A text without a word asks the store nothing.
    auto expression = storage::fulltext::match_expression(text);
    if (!expression) co_return std::vector<storage::SearchHit>{};
    co_return co_await in_store([&] { return store.chat_search(*expression, CHAT_SEARCH_LIMIT); });
}

// The app's extractor, or one made on first use where the app has none (tests, tools).
Extractor& extractor_of(const lib::AppHandle& app) {
    if (auto managed = app.try_state<Extractor>()) return *managed;
    static Extractor fallback;
    return fallback;
}

// The document's base64 goes to the extraction program a piece at a time: its bytes are never
// held whole in this process, and the text itself is the page's frame, taken without a copy.
awaitable<lib::Outcome<attachments::ExtractedText>> chat_read_file(lib::AppHandle app, AttachedFile args) {
    attachments::Extracted extracted = attachments::ErrorCode(attachments::BROKEN);
    try {
        extracted = co_await extractor_of(app).read_encoded(std::move(args.name), lib::trim(args.data));
    } catch (const std::exception& e) {
        log::warn("chat", "a leitura do anexo falhou", {{"causa", e.what()}});
    }
    std::string().swap(args.data);
    // By hand: the extraction's failure carries the interface's code as its value.
    if (!extracted) co_return lib::fail(std::move(extracted.error().value));
    co_return std::move(*extracted);
}

awaitable<agents::AgentResult<storage::StoredChatMessage>> chat_send(lib::AppHandle app, ChatSendArgs args) {
    auto answer = co_await reply(std::move(app), std::move(args.chat_id), std::move(args.text),
                                     std::move(args.images).value_or(std::vector<NewImage>{}),
                                     std::move(args.documents).value_or(std::vector<AttachedDocument>{}),
                                     search_sources(std::move(args.search).value_or(std::vector<std::string>{})));
    if (!answer) log::warn("chat", "mensagem do Chat falhou", {{"error", answer.error().message()}});
    co_return answer;
}

} // namespace

std::vector<std::string> search_sources(std::vector<std::string> kinds) {
    std::erase_if(kinds, [](const std::string& kind) {
        return kind != "notes" && kind != "shared" && kind != "notebook" && kind != "transcript";
    });
    return kinds;
}

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    constexpr auto chats = lib::Area::NotebookAndChat;
    rows.add(command<&chat_clear>("chat_clear", async, chats, {"chatId"}));
    rows.add(command<&chat_create>("chat_create", async, chats, {"folderId"}));
    rows.add(command<&chat_delete>("chat_delete", async, chats, {"id"}));
    rows.add(command<&chat_folder_create>("chat_folder_create", async, chats));
    rows.add(command<&chat_folder_delete>("chat_folder_delete", async, chats, {"id"}));
    rows.add(command<&chat_folder_move>("chat_folder_move", async, chats));
    rows.add(command<&chat_folder_rename>("chat_folder_rename", async, chats));
    rows.add(command<&chat_image>("chat_image", async, chats, {"id"}));
    rows.add(command<&chat_messages>("chat_messages", async, chats, {"chatId"}));
    rows.add(command<&chat_move>("chat_move", async, chats));
    rows.add(command<&chat_read_file>("chat_read_file", async, chats));
    rows.add(command<&chat_rename>("chat_rename", async, chats));
    rows.add(command<&chat_search>("chat_search", async, chats, {"text"}));
    rows.add(command<&chat_send>("chat_send", async, chats));
    rows.add(command<&chat_tree>("chat_tree", async, chats));
    rows.add_event(lib::event_row(chats_changed));
    rows.add_event(lib::event_row(chat_phase));
    rows.add_event(lib::event_row(chat_delta));
    rows.add_event(lib::event_row(chat_done));
    rows.add_event(lib::event_row(chat_failed));
}

} // namespace zel::chat
