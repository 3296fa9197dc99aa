// Chats: appends with attachments in one transaction, reading back, clears and deletes.
#include "support.hpp"

namespace zel::storage::testing {
namespace {

using Chats = DocumentsTest;

chat::DecodedImage image(const std::string& name, Blob bytes) { return {name, "image/png", std::move(bytes)}; }
chat::AttachedDocument document(const std::string& name, const std::string& text, bool cut) {
    return {name, "pdf", "application/pdf", 1234, text, cut};
}

// The append returns the message as it was stored, and chat_messages must give back equal values,
// attachments and sources included.
TEST_F(Chats, AppendReadsBackAsStoredWithAttachmentsInOrder) {
    ASSERT_TRUE(store().chat_create("c1", std::nullopt, "  Conversa "));
    clock().advance(std::chrono::milliseconds(10));
    // The sources differ in their last field, nullopt against 0. The JSON leaves offsetMs out for
    // the first and writes "offsetMs":0 for the second, so an offset of zero must not be taken for
    // a missing one.
    std::vector<ChatSource> sources = {{1, "notes", "m1", "Reunião", 5, std::nullopt}, {2, "transcript", "m1", "R", 5, 0}};
    auto m1 = store().chat_append_with_files("c1", "user", "olá", sources, {image("a.png", {1, 2}), image("b.png", {})},
                                             {document("x.pdf", "texto x", false), document("y.pdf", "texto y", true)});
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->at_ms, T0 + 10);
    ASSERT_EQ(m1->images.size(), 2u);
    // Image ids rise in the order the images were given, which fixes which id belongs to which
    // picture.
    EXPECT_LT(m1->images[0].id, m1->images[1].id);
    auto m2 = store().chat_append_with_files("c1", "assistant", "resposta", {}, {}, {});
    ASSERT_TRUE(m2);

    auto read_back = store().chat_messages("c1");
    ASSERT_TRUE(read_back);
    ASSERT_EQ(read_back->size(), 2u);
    EXPECT_EQ((*read_back)[0], *m1);
    EXPECT_EQ((*read_back)[1], *m2);
    EXPECT_TRUE((*read_back)[1].sources.empty());
    // An empty source list is stored as NULL and not as "[]", and it reads back as an empty list.
    // The one such row is the assistant's answer.
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages WHERE sources IS NULL"), 1);
    EXPECT_EQ(text("SELECT sources FROM chat_messages WHERE id = " + std::to_string(m1->id)),
              R"([{"n":1,"kind":"notes","refId":"m1","title":"Reunião","atMs":5},)"
              R"({"n":2,"kind":"transcript","refId":"m1","title":"R","atMs":5,"offsetMs":0}])");
    // An append moves the chat's updated_at_ms to the time of the message: the chat was created at
    // T0 and the messages came 10 ms later.
    EXPECT_EQ(count("SELECT updated_at_ms FROM chats WHERE id = 'c1'"), T0 + 10);

    // The second image was given no bytes. It still reads as a success with an empty blob, which
    // keeps it apart from a missing image, which answers NotFound.
    auto img = store().chat_image(m1->images[1].id);
    ASSERT_TRUE(img);
    EXPECT_TRUE(img->bytes.empty());
    auto files = store().chat_files("c1");
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    EXPECT_EQ((*files)[0].name, "y.pdf"); // newest first
    EXPECT_EQ((*files)[0].text, "texto y");
}

// The sum is zero only when messages, images and files are all empty, so neither the message nor
// an attachment may stay behind when the chat row is missing.
TEST_F(Chats, AppendToAMissingChatStoresNothing) {
    auto r = store().chat_append_with_files("ghost", "user", "x", {}, {image("a.png", {1})},
                                            {document("d", "t", false)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StorageError::NotFound);
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM chat_messages) + (SELECT COUNT(*) FROM chat_images) + "
                    "(SELECT COUNT(*) FROM chat_files)"),
              0);
}

TEST_F(Chats, UnreadableSourcesReadAsNone) {
    ASSERT_TRUE(store().chat_create("c1", std::nullopt, ""));
    // Three ways to be unreadable: broken JSON, a complete array with text after it, and valid
    // JSON whose entry lacks the other fields. In each case the message itself must still load, so
    // one bad column does not hide a conversation.
    exec("INSERT INTO chat_messages (chat_id, role, text, at_ms, sources) VALUES "
         "('c1', 'assistant', 'a', 1, '{not json'), ('c1', 'assistant', 'b', 2, '[] x'), "
         "('c1', 'assistant', 'c', 3, '[{\"n\":1}]')");
    auto read_back = store().chat_messages("c1");
    ASSERT_TRUE(read_back);
    ASSERT_EQ(read_back->size(), 3u);
    for (const auto& m : *read_back) EXPECT_TRUE(m.sources.empty()) << m.text;
}

TEST_F(Chats, RenameClearAndTitle) {
    ASSERT_TRUE(store().chat_create("c1", std::nullopt, ""));
    ASSERT_TRUE(store().chat_append_with_files("c1", "user", "a", {}, {image("i", {1})}, {}));
    ASSERT_TRUE(store().chat_append_with_files("c1", "user", "b", {}, {}, {}));
    // The clock moves so that a rename that stamped the chat would show as T0 + 50. The time stays
    // T0: unlike an append, a rename does not count as activity in the chat.
    clock().advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(store().chat_rename("c1", "\tNovo título  "));
    EXPECT_EQ(*store().chat_title("c1"), "Novo título");
    EXPECT_EQ(count("SELECT updated_at_ms FROM chats"), T0);
    EXPECT_EQ(store().chat_rename("zz", "x").error(), StorageError::NotFound);
    EXPECT_EQ(store().chat_title("zz").error(), StorageError::NotFound);

    // The result is the number of messages removed, so clearing a chat that is already empty
    // answers 0 and not an error. The chat row and its title stay.
    EXPECT_EQ(*store().chat_clear("c1"), 2u);
    EXPECT_EQ(*store().chat_clear("c1"), 0u);
    EXPECT_EQ(*store().chat_title("c1"), "Novo título");
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_images"), 0);
    // Clearing must also take the messages out of the search ids, or a search would lead to rows
    // that are gone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM busca_ids WHERE tipo = 'chat_msg'"), 0);
}

TEST_F(Chats, DeleteOfAMissingChatChangesNothing) {
    // Messages stored under an id without a chat row are left alone.
    exec("INSERT INTO chat_messages (chat_id, role, text, at_ms) VALUES ('ghost', 'user', 'x', 1)");
    // The chat row decides the outcome: without it the delete answers NotFound before any message
    // under that id is lost.
    auto r = store().chat_delete("ghost");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StorageError::NotFound);
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages"), 1);
}

TEST_F(Chats, DeleteRemovesMessagesAndAttachments) {
    ASSERT_TRUE(store().chat_create("c1", std::nullopt, ""));
    ASSERT_TRUE(store().chat_create("c2", std::nullopt, ""));
    auto m = store().chat_append_with_files("c1", "user", "a", {}, {image("i", {1})}, {document("d", "t", false)});
    // Chat c2 gets an image with the same name and bytes as the one in c1, so the one image left
    // shows that the delete goes by chat and not by content.
    ASSERT_TRUE(store().chat_append_with_files("c2", "user", "b", {}, {image("i", {1})}, {}));
    ASSERT_TRUE(store().chat_delete("c1"));
    EXPECT_EQ(text("SELECT group_concat(id) FROM chats"), "c2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_images"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_files"), 0);
    EXPECT_EQ(store().chat_image(m->images[0].id).error(), StorageError::NotFound);
}

// Folder a holds chat ca and folder b, which holds cb; folder x with cx stands apart and must
// survive.
TEST_F(Chats, FolderDeleteRemovesChatsAtAnyDepthOrNothing) {
    ASSERT_TRUE(store().chat_folder_create("a", std::nullopt, "a"));
    ASSERT_TRUE(store().chat_folder_create("b", std::string("a"), "b"));
    ASSERT_TRUE(store().chat_folder_create("x", std::nullopt, "x"));
    ASSERT_TRUE(store().chat_create("ca", std::string("a"), ""));
    ASSERT_TRUE(store().chat_create("cb", std::string("b"), ""));
    ASSERT_TRUE(store().chat_create("cx", std::string("x"), ""));
    ASSERT_TRUE(store().chat_append_with_files("cb", "user", "deep", {}, {image("i", {1})}, {}));
    ASSERT_TRUE(store().chat_append_with_files("cx", "user", "other", {}, {}, {}));

    // The trigger fails the delete only when the row of folder a itself goes. Whatever was removed
    // before that point has to be rolled back, so all 3 chats and both messages must still be
    // there.
    exec("CREATE TRIGGER falha BEFORE DELETE ON chat_folders WHEN OLD.id = 'a' BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(store().chat_folder_delete("a").error(), StorageError::Query);
    EXPECT_EQ(count("SELECT COUNT(*) FROM chats"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages"), 2);
    exec("DROP TRIGGER falha");

    // With the trigger gone, the same call succeeds. The message "deep" sits two levels down and
    // goes with its image, and a second delete finds no folder.
    ASSERT_TRUE(store().chat_folder_delete("a"));
    EXPECT_EQ(text("SELECT group_concat(id) FROM chat_folders"), "x");
    EXPECT_EQ(text("SELECT group_concat(id) FROM chats"), "cx");
    EXPECT_EQ(text("SELECT group_concat(text) FROM chat_messages"), "other");
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_images"), 0);
    EXPECT_EQ(store().chat_folder_delete("a").error(), StorageError::NotFound);
}

TEST_F(Chats, TreeListsFoldersAndChats) {
    ASSERT_TRUE(store().chat_folder_create("f", std::nullopt, "f"));
    ASSERT_TRUE(store().chat_create("c1", std::string("f"), "t"));
    // A chat in an unknown folder is refused and leaves no row, which is why the tree below lists
    // a single chat.
    EXPECT_EQ(store().chat_create("c2", std::string("nope"), "t").error(), StorageError::NotFound);
    auto tree = store().chats_tree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->folders.size(), 1u);
    ASSERT_EQ(tree->chats.size(), 1u);
    EXPECT_EQ(tree->chats[0], (ChatSummary{"c1", std::string("f"), "t", T0, T0}));
}

} // namespace
} // namespace zel::storage::testing
