// JSON forms of the records the document operations hand to the interface.
#include "domain/json/strict.hpp"
#include "storage/documents.hpp"

#include <gtest/gtest.h>

namespace zel::storage {
namespace {

// The comparison is on the whole text, so renaming a key, moving a member or dropping a null fails
// here. Empty lists are expected as [], not null.
TEST(DocumentRecords, KeysInDeclaredOrderWithNullsForAbsentValues) {
    EXPECT_EQ(json::to_text(Folder{"a", std::nullopt, "n", 1, 2}),
              R"({"id":"a","parentId":null,"name":"n","createdAtMs":1,"updatedAtMs":2})");
    EXPECT_EQ(json::to_text(NotesTree{{}, {NoteSummary{"n", std::string("f"), "t", 1, 2}}}),
              R"({"folders":[],"notes":[{"id":"n","folderId":"f","title":"t","createdAtMs":1,"updatedAtMs":2}]})");
    EXPECT_EQ(json::to_text(MeetingWithNotes{"m", "t", 3, true, false}),
              R"({"meetingId":"m","title":"t","startedAtMs":3,"private":true,"shared":false})");
    EXPECT_EQ(json::to_text(MeetingBoard{"m", "t", 3, "privada", "lousa", "abcdefgh"}),
              R"({"meetingId":"m","title":"t","startedAtMs":3,"qual":"privada","kind":"lousa","id":"abcdefgh"})");
    EXPECT_EQ(json::to_text(StoredChatMessage{7, "c", "user", "oi", 9, {}, {}, {}}),
              R"({"id":7,"chatId":"c","role":"user","text":"oi","atMs":9,"images":[],"files":[],"sources":[]})");
    EXPECT_EQ(json::to_text(FileMeta{1, "d", "pdf", 10, true}),
              R"({"id":1,"name":"d","kind":"pdf","size":10,"cut":true})");
    EXPECT_EQ(json::to_text(BoardFolders{{}, {{"b", "f"}}}), R"({"folders":[],"places":[{"boardId":"b","folderId":"f"}]})");
    EXPECT_EQ(json::to_text(SearchHit{"privada:m", "\x02x\x03"}), "{\"id\":\"privada:m\",\"trecho\":\"\\u0002x\\u0003\"}");
}

TEST(DocumentRecords, ChatSourceReadsBackAndLeavesOutAnAbsentOffset) {
    ChatSource without_offset{1, "notes", "m", "t", 5, std::nullopt};
    // An absent offset leaves its key out, unlike the null parentId of a Folder.
    EXPECT_EQ(json::to_text(without_offset), R"({"n":1,"kind":"notes","refId":"m","title":"t","atMs":5})");
    auto read_back = json::from_text<ChatSource>(R"({"n":2,"kind":"transcript","refId":"m","title":"t","atMs":5,"offsetMs":0})");
    ASSERT_TRUE(read_back);
    // An offset of 0 is a real position and must not read as absent.
    EXPECT_EQ(read_back->offset_ms, std::optional<std::int64_t>(0));
    // With n at -1 the whole source is refused, not read with a converted number.
    EXPECT_FALSE(json::from_text<ChatSource>(R"({"n":-1,"kind":"k","refId":"m","title":"t","atMs":5})"));
}

} // namespace
} // namespace zel::storage
