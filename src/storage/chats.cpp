// The AI chats: the chat tree, messages with their cited sources, attached images and
// documents.
#include "storage/folders.hpp"
#include "storage/schema.hpp"
#include "storage/chats.hpp"

#include "domain/json/strict.hpp"

#include <algorithm>
#include <map>

namespace zel::storage {

namespace {

// The stored `sources` text: NULL for no source, and for a list that cannot be written.
std::optional<std::string> sources_text(const std::vector<ChatSource>& sources) {
    if (sources.empty()) return std::nullopt;
    // A list that fails to serialise costs the message its stored citations, not the whole append,
    // because the exception stops here.
    try {
        return json::to_text(sources);
    } catch (...) {
        return std::nullopt;
    }
}

// A stored `sources` text read back; NULL or anything unreadable gives no source.
std::vector<ChatSource> sources_from_text(const std::optional<std::string>& text) {
    if (!text) return {};
    auto read_back = json::from_text<std::vector<ChatSource>>(*text);
    if (!read_back) return {};
    return std::move(*read_back);
}

// Removes the messages before the chat row and opens no transaction of its own. Both users,
// chat_delete directly and chat_folder_delete through folders::delete_tree, call it inside one, so
// an exception between the two deletes does not leave a chat stripped of its messages.
void delete_chat(Conn& c, std::string_view id) {
    delete_chat_messages(c, id);
    c.run("DELETE FROM chats WHERE id = ?1", id);
}

} // namespace

// Reads folders and chats in one pass, then deals with folder loops in two places: cut_loops works
// on the list in memory, and a non-empty result sets `looped`, which triggers the repair of the
// stored rows afterwards.
Result<ChatsTree> Chats::chats_tree() {
    bool looped = false;
    auto tree = read([&](Conn& c) {
        ChatsTree out;
        out.folders = folders::list(c, CHAT_FOLDERS);
        looped = !folders::cut_loops(out.folders).empty();
        // There is no ORDER BY, so callers must not rely on the order of the chats.
        auto st = c.prepare("SELECT id, folder_id, title, created_at_ms, updated_at_ms FROM chats");
        while (st.step()) out.chats.push_back({st.text(0), st.opt_text(1), st.text(2), st.int64(3), st.int64(4)});
        return out;
    });
    // The repair writes, so it stays out of the read above: connections opened as readers have
    // query_only on. Its result is dropped on purpose, as the tree already read is returned
    // whether or not the repair succeeds.
    if (looped) (void)with_conn([](Conn& c) { folders::mend_loops(c, CHAT_FOLDERS); });
    return tree;
}

Result<void> Chats::chat_create(std::string_view id, const std::optional<std::string>& folder_id,
                                std::string_view title) {
    auto now = now_ms();
    return with_conn([&](Conn& c) -> Result<void> {
        if (!folders::exists(c, CHAT_FOLDERS, folder_id)) return StorageError::NotFound;
        // ?4 appears twice, so a new chat starts with equal creation and update times.
        c.run("INSERT INTO chats (id, folder_id, title, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?4)", id,
              folder_id, trimmed_text(title), now);
        return {};
    });
}

Result<void> Chats::chat_rename(std::string_view id, std::string_view title) {
    return with_conn([&](Conn& c) -> Result<void> {
        // SQLite counts matched rows, not altered ones, so renaming to the same title still
        // succeeds and 0 means that no such chat exists. updated_at_ms is left alone; appending a
        // message is what moves it.
        if (c.run("UPDATE chats SET title = ?2 WHERE id = ?1", id, trimmed_text(title)) == 0) return StorageError::NotFound;
        return {};
    });
}

Result<std::string> Chats::chat_title(std::string_view id) {
    return read([&](Conn& c) -> Result<std::string> {
        auto st = c.query("SELECT title FROM chats WHERE id = ?1", id);
        if (!st.step()) return StorageError::NotFound;
        return st.text(0);
    });
}

Result<void> Chats::chat_move(std::string_view id, const std::optional<std::string>& folder_id) {
    return with_conn([&](Conn& c) { return folders::move_item(c, CHAT_TREE, id, folder_id); });
}

Result<void> Chats::chat_delete(std::string_view id) {
    // A missing chat answers "not_found" before anything is removed.
    return transaction([&](Conn& c) -> Result<void> {
        if (!c.exists("SELECT 1 FROM chats WHERE id = ?1", id)) return StorageError::NotFound;
        delete_chat(c, id);
        return {};
    });
}

Result<std::uint64_t> Chats::chat_clear(std::string_view id) {
    return transaction([&](Conn& c) {
        // The clamp must come before the cast: a count of -1 would otherwise turn into
        // 18446744073709551615. The chat row itself stays, and a missing chat is not reported as
        // NotFound.
        return static_cast<std::uint64_t>(std::max<std::int64_t>(0, delete_chat_messages(c, id)));
    });
}

// Builds the list with three queries, for messages, images and files, and joins them in memory
// instead of running a query per message. An unknown chat gives an empty list, not NotFound.
// Images come without their bytes and files without their text, which keeps the listing light.
Result<std::vector<StoredChatMessage>> Chats::chat_messages(std::string_view chat_id) {
    return read([&](Conn& c) {
        std::vector<StoredChatMessage> out;
        std::map<std::int64_t, std::size_t> position;
        {
            auto st = c.query(
                "SELECT id, chat_id, role, text, at_ms, sources FROM chat_messages WHERE chat_id = ?1 ORDER BY id",
                chat_id);
            while (st.step()) {
                StoredChatMessage m;
                m.id = st.int64(0);
                m.chat_id = st.text(1);
                m.role = st.text(2);
                m.text = st.text(3);
                m.at_ms = st.int64(4);
                m.sources = sources_from_text(st.opt_text(5));
                // Maps the message id to its index before the push, while size() is still that
                // index. With messages 7 and 9 the map holds 7→0 and 9→1, so an image of message 9
                // lands in out[1].
                position[m.id] = out.size();
                out.push_back(std::move(m));
            }
        }
        {
            auto st = c.query("SELECT i.id, i.message_id, i.name, i.mime FROM chat_images i "
                              "JOIN chat_messages m ON m.id = i.message_id WHERE m.chat_id = ?1 ORDER BY i.id",
                              chat_id);
            while (st.step()) {
                auto p = position.find(st.int64(1));
                // An attachment whose message is not in the list read above is skipped; indexing
                // through the end iterator would be undefined.
                if (p == position.end()) continue;
                out[p->second].images.push_back({st.int64(0), st.text(2), st.text(3)});
            }
        }
        {
            auto st = c.query("SELECT f.id, f.message_id, f.name, f.kind, f.size, f.cut FROM chat_files f "
                              "JOIN chat_messages m ON m.id = f.message_id WHERE m.chat_id = ?1 ORDER BY f.id",
                              chat_id);
            while (st.step()) {
                auto p = position.find(st.int64(1));
                if (p == position.end()) continue;
                out[p->second].files.push_back({st.int64(0), st.text(2), st.text(3), st.int64(4), st.int64(5) != 0});
            }
        }
        return out;
    });
}

// Returns the full text of each document, latest attachment first (descending id), unlike
// chat_messages, which lists them in ascending order with name, kind and size only.
Result<std::vector<StoredChatFile>> Chats::chat_files(std::string_view chat_id) {
    return read([&](Conn& c) {
        auto st = c.query("SELECT f.message_id, f.name, f.mime, f.text FROM chat_files f "
                          "JOIN chat_messages m ON m.id = f.message_id WHERE m.chat_id = ?1 ORDER BY f.id DESC",
                          chat_id);
        std::vector<StoredChatFile> out;
        while (st.step()) out.push_back({st.int64(0), st.text(1), st.text(2), st.text(3)});
        return out;
    });
}

Result<ChatImage> Chats::chat_image(std::int64_t image_id) {
    return read([&](Conn& c) -> Result<ChatImage> {
        // Looks up by the image's own id, the one chat_messages and chat_append_with_files hand
        // out in `images`.
        auto st = c.query("SELECT mime, bytes FROM chat_images WHERE id = ?1", image_id);
        if (!st.step()) return StorageError::NotFound;
        return ChatImage{st.text(0), st.blob(1)};
    });
}

// Writes the message and its attachments in one transaction, and builds the returned message
// alongside from the same values plus the new row ids, so nothing has to be read back.
Result<StoredChatMessage> Chats::chat_append_with_files(std::string_view chat_id, std::string_view role,
                                                        std::string_view text, const std::vector<ChatSource>& sources,
                                                        const std::vector<chat::DecodedImage>& images,
                                                        const std::vector<chat::AttachedDocument>& documents) {
    // Taken once, so the chat's updated_at_ms and the message's at_ms are identical.
    auto now = now_ms();
    auto stored_sources = sources_text(sources);
    return transaction([&](Conn& c) -> Result<StoredChatMessage> {
        // The update doubles as the existence check: zero rows means no such chat, and the return
        // comes before any insert.
        if (c.run("UPDATE chats SET updated_at_ms = ?2 WHERE id = ?1", chat_id, now) == 0) {
            return StorageError::NotFound;
        }
        c.run("INSERT INTO chat_messages (chat_id, role, text, at_ms, sources) VALUES (?1, ?2, ?3, ?4, ?5)", chat_id,
              role, text, now, stored_sources);
        StoredChatMessage m;
        // Must be read right after the message insert, since each image or document insert below
        // replaces the connection's last row id. The attachments then use m.id, never the live
        // value.
        m.id = c.last_insert_rowid();
        m.chat_id = std::string(chat_id);
        m.role = std::string(role);
        m.text = std::string(text);
        m.at_ms = now;
        m.sources = sources;
        if (!images.empty()) {
            auto st = c.prepare("INSERT INTO chat_images (message_id, name, mime, bytes) VALUES (?1, ?2, ?3, ?4)");
            for (const auto& img : images) {
                // The statement is prepared once and reused for each image. SQLite refuses new
                // bindings on a statement that has been stepped until it is reset.
                st.reset().clear_bindings();
                st.bind_all(m.id, img.name, img.mime, BlobRef{img.bytes});
                st.run();
                m.images.push_back({c.last_insert_rowid(), img.name, img.mime});
            }
        }
        if (!documents.empty()) {
            auto st = c.prepare("INSERT INTO chat_files (message_id, name, kind, mime, size, text, cut) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            for (const auto& doc : documents) {
                st.reset().clear_bindings();
                st.bind_all(m.id, doc.name, doc.kind, doc.mime, doc.size, doc.text, doc.cut);
                st.run();
                // `size` and `cut` come from the document as given; chat_messages later reads
                // `cut` back as an integer, with non-zero meaning true.
                m.files.push_back({c.last_insert_rowid(), doc.name, doc.kind, doc.size, doc.cut});
            }
        }
        return m;
    });
}

Result<void> Chats::chat_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                       std::string_view name) {
    auto now = now_ms();
    return with_conn([&](Conn& c) { return folders::create(c, CHAT_FOLDERS, id, parent_id, name, now); });
}

Result<void> Chats::chat_folder_rename(std::string_view id, std::string_view name) {
    auto now = now_ms();
    return with_conn([&](Conn& c) { return folders::rename(c, CHAT_FOLDERS, id, name, now); });
}

Result<void> Chats::chat_folder_move(std::string_view id, const std::optional<std::string>& parent_id) {
    return with_conn([&](Conn& c) { return folders::reparent(c, CHAT_FOLDERS, id, parent_id); });
}

Result<void> Chats::chat_folder_delete(std::string_view id) {
    // delete_chat is handed over as the callback for chats, so those removed with a folder lose
    // their messages the same way as in chat_delete. The transaction covers the whole subtree.
    return transaction([&](Conn& c) { return folders::delete_tree(c, CHAT_TREE, id, delete_chat); });
}

} // namespace zel::storage
