#pragma once
// Records of the store's local documents: folder trees, the notebook, chats, local boards,
// plug-in notes and the searches over them. Each record declares its JSON form next to it.
#include "domain/json/describe.hpp"
#include "storage/error.hpp"
#include "storage/sqlite.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::chat {

// An image attached to a chat message, checked and decoded: what the store keeps and the AI gets.
struct DecodedImage {
    std::string name;
    std::string mime;
    std::vector<std::uint8_t> bytes;
};

// A document attached to a chat message, with the text its reader extracted.
struct AttachedDocument {
    std::string name;
    std::string kind;
    std::string mime;
    std::int64_t size = 0;
    std::string text;
    bool cut = false;
};
constexpr auto describe(json::Tag<AttachedDocument>) {
    return json::record<AttachedDocument>(
        "AttachedDocument", json::required("name", &AttachedDocument::name), json::required("kind", &AttachedDocument::kind),
        json::required("mime", &AttachedDocument::mime), json::required("size", &AttachedDocument::size),
        json::required("text", &AttachedDocument::text), json::required("cut", &AttachedDocument::cut));
}

} // namespace zel::chat

namespace zel::storage {

// One folder of a folder tree.
struct Folder {
    std::string id;
    std::optional<std::string> parent_id;
    std::string name;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    bool operator==(const Folder&) const = default;
};
constexpr auto describe(json::Tag<Folder>) {
    return json::record<Folder>("Folder", json::required("id", &Folder::id),
                                json::optional("parentId", &Folder::parent_id), json::required("name", &Folder::name),
                               json::required("createdAtMs", &Folder::created_at_ms),
                               json::required("updatedAtMs", &Folder::updated_at_ms));
}

// One item of a tree listing (a notebook note, or a chat as `ChatSummary`).
struct NoteSummary {
    std::string id;
    std::optional<std::string> folder_id;
    std::string title;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    bool operator==(const NoteSummary&) const = default;
};
constexpr auto describe(json::Tag<NoteSummary>) {
    return json::record<NoteSummary>(
        "NoteItem", json::required("id", &NoteSummary::id), json::optional("folderId", &NoteSummary::folder_id),
        json::required("title", &NoteSummary::title), json::required("createdAtMs", &NoteSummary::created_at_ms),
        json::required("updatedAtMs", &NoteSummary::updated_at_ms));
}
using ChatSummary = NoteSummary;

// The notebook as two flat lists; the interface builds the hierarchy.
struct NotesTree {
    std::vector<Folder> folders;
    std::vector<NoteSummary> notes;
};
constexpr auto describe(json::Tag<NotesTree>) {
    return json::record<NotesTree>("NotesTree", json::required("folders", &NotesTree::folders),
                                   json::required("notes", &NotesTree::notes));
}

struct ChatsTree {
    std::vector<Folder> folders;
    std::vector<ChatSummary> chats;
};
constexpr auto describe(json::Tag<ChatsTree>) {
    return json::record<ChatsTree>("ChatsTree", json::required("folders", &ChatsTree::folders),
                                   json::required("chats", &ChatsTree::chats));
}

// One whole notebook note.
struct NotebookNote {
    std::string id;
    std::optional<std::string> folder_id;
    std::string title;
    std::string body;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    bool operator==(const NotebookNote&) const = default;
};
constexpr auto describe(json::Tag<NotebookNote>) {
    return json::record<NotebookNote>(
        "NotebookNote", json::required("id", &NotebookNote::id), json::optional("folderId", &NotebookNote::folder_id),
        json::required("title", &NotebookNote::title), json::required("body", &NotebookNote::body),
        json::required("createdAtMs", &NotebookNote::created_at_ms),
        json::required("updatedAtMs", &NotebookNote::updated_at_ms));
}

// The column a note update writes. Only these two exist; callers never pass SQL.
enum class NoteField { Title, Body };

// One meeting that has notes.
struct MeetingWithNotes {
    std::string meeting_id;
    std::string title;
    std::int64_t started_at_ms = 0;
    bool own = false; // the meeting's own notes are not blank
    bool shared = false;  // the shared notes are not blank
    bool operator==(const MeetingWithNotes&) const = default;
};
constexpr auto describe(json::Tag<MeetingWithNotes>) {
    return json::record<MeetingWithNotes>(
        "NoteSummary", json::required("meetingId", &MeetingWithNotes::meeting_id),
        json::required("title", &MeetingWithNotes::title), json::required("startedAtMs", &MeetingWithNotes::started_at_ms),
        json::required("private", &MeetingWithNotes::own), json::required("shared", &MeetingWithNotes::shared));
}

// One board found in a meeting's notes.
struct MeetingBoard {
    std::string meeting_id;
    std::string title;
    std::int64_t started_at_ms = 0;
    std::string which; // "privada" or "compartilhada"
    std::string kind; // "kanban" or "lousa"
    std::string id;
    bool operator==(const MeetingBoard&) const = default;
};
constexpr auto describe(json::Tag<MeetingBoard>) {
    return json::record<MeetingBoard>(
        "MeetingBoard", json::required("meetingId", &MeetingBoard::meeting_id),
        json::required("title", &MeetingBoard::title),
        json::required("startedAtMs", &MeetingBoard::started_at_ms), json::required("qual", &MeetingBoard::which),
        json::required("kind", &MeetingBoard::kind), json::required("id", &MeetingBoard::id));
}

// ---- chats ----

// An attached image without its bytes.
struct ImageMeta {
    std::int64_t id = 0;
    std::string name;
    std::string mime;
    bool operator==(const ImageMeta&) const = default;
};
constexpr auto describe(json::Tag<ImageMeta>) {
    return json::record<ImageMeta>("ImageMeta", json::required("id", &ImageMeta::id),
                                   json::required("name", &ImageMeta::name), json::required("mime", &ImageMeta::mime));
}

// An attached document without its text.
struct FileMeta {
    std::int64_t id = 0;
    std::string name;
    std::string kind;
    std::int64_t size = 0;
    bool cut = false;
    bool operator==(const FileMeta&) const = default;
};
constexpr auto describe(json::Tag<FileMeta>) {
    return json::record<FileMeta>("FileMeta", json::required("id", &FileMeta::id),
                                  json::required("name", &FileMeta::name), json::required("kind", &FileMeta::kind),
                                  json::required("size", &FileMeta::size), json::required("cut", &FileMeta::cut));
}

// One source cited by an answer.
struct ChatSource {
    std::uint64_t n = 0;
    std::string kind;
    std::string ref_id;
    std::string title;
    std::int64_t at_ms = 0;
    std::optional<std::int64_t> offset_ms;
    bool operator==(const ChatSource&) const = default;
};
constexpr auto describe(json::Tag<ChatSource>) {
    return json::record<ChatSource>(
        "ChatSource", json::required("n", &ChatSource::n), json::required("kind", &ChatSource::kind),
        json::required("refId", &ChatSource::ref_id), json::required("title", &ChatSource::title),
        json::required("atMs", &ChatSource::at_ms),
        json::optional("offsetMs", &ChatSource::offset_ms).omitted_when_empty());
}

// One stored chat message with its attachments' metadata.
struct StoredChatMessage {
    std::int64_t id = 0;
    std::string chat_id;
    std::string role; // "user" or "assistant", as the caller wrote it
    std::string text;
    std::int64_t at_ms = 0;
    std::vector<ImageMeta> images;
    std::vector<FileMeta> files;
    std::vector<ChatSource> sources;
    bool operator==(const StoredChatMessage&) const = default;
};
constexpr auto describe(json::Tag<StoredChatMessage>) {
    return json::record<StoredChatMessage>(
        "StoredChatMessage", json::required("id", &StoredChatMessage::id),
        json::required("chatId", &StoredChatMessage::chat_id), json::required("role", &StoredChatMessage::role),
        json::required("text", &StoredChatMessage::text), json::required("atMs", &StoredChatMessage::at_ms),
        json::required("images", &StoredChatMessage::images), json::required("files", &StoredChatMessage::files),
        json::required("sources", &StoredChatMessage::sources));
}

// A document's text for the AI.
struct StoredChatFile {
    std::int64_t message_id = 0;
    std::string name;
    std::string mime;
    std::string text;
    bool operator==(const StoredChatFile&) const = default;
};

// One attached image with its bytes.
struct ChatImage {
    std::string mime;
    Blob bytes;
};

// ---- local boards ----

struct BoardPlace {
    std::string board_id;
    std::string folder_id;
    bool operator==(const BoardPlace&) const = default;
};
constexpr auto describe(json::Tag<BoardPlace>) {
    return json::record<BoardPlace>("BoardPlace", json::required("boardId", &BoardPlace::board_id),
                                    json::required("folderId", &BoardPlace::folder_id));
}

struct BoardFolders {
    std::vector<Folder> folders;
    std::vector<BoardPlace> places;
};
constexpr auto describe(json::Tag<BoardFolders>) {
    return json::record<BoardFolders>("BoardFolders", json::required("folders", &BoardFolders::folders),
                                      json::required("places", &BoardFolders::places));
}

// A whiteboard's searchable snapshot.
struct WhiteboardSnapshot {
    std::string owner_kind; // "notebook", "notes" or "shared"
    std::string owner_id;
    std::string text;
    std::optional<Blob> image;
    bool operator==(const WhiteboardSnapshot&) const = default;
};

// An image stored for a whiteboard or a note.
struct WhiteboardFile {
    std::string mime;
    Blob bytes;
    bool operator==(const WhiteboardFile&) const = default;
};

// ---- search ----

// A hit of the notebook search or of the chat search: the reference and its snippet.
struct SearchHit {
    std::string id;
    std::string snippet;
    bool operator==(const SearchHit&) const = default;
};
constexpr auto describe(json::Tag<SearchHit>) {
    return json::record<SearchHit>("SearchHit", json::required("id", &SearchHit::id),
                                   json::required("trecho", &SearchHit::snippet));
}

// Sources for the chat's answers: transcript segments (segment id, meeting id) and
// documents (kind, reference), each in ranking order.
struct SearchHits {
    std::vector<std::pair<std::int64_t, std::string>> transcript;
    std::vector<std::pair<std::string, std::string>> documents;
};

// ---- plug-in notes ----

struct SavedNote {
    std::string id;
    bool created = false;
};

struct GrantedNote {
    std::string id;
    std::string title;
    bool operator==(const GrantedNote&) const = default;
};

} // namespace zel::storage
