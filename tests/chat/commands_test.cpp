// The chat commands through the dispatcher: the tree and its one event, clearing and deleting,
// the search, stored images, and reading an attached document from base64.
#include "chat/documents.hpp"
#include "chat/extractor.hpp"
#include "lib/base64.hpp"
#include "workspace/support.hpp"
#include "support/build_paths.hpp"

#include <gmock/gmock.h>

namespace zel::test {
namespace {

// The tests call commands by name with JSON arguments, and judge them by the returned value, the
// error code and the number of "chats:changed" events.
class Chats : public WorkspaceFixture {
protected:
    // The default options are kept except for the program path, which points to the program in the
    // build tree.
    void SetUp() override {
        WorkspaceFixture::SetUp();
        auto o = chat::Extractor::default_program();
        o.program = test::build_path("zel-arquivos");
        app.manage(std::make_shared<chat::Extractor>(o));
    }
    // A failure is recorded but does not end the test, and the returned value is then whatever the
    // command gave, printed in the message.
    json::Value ok(std::string name, const json::Value& args = json::Value::object()) {
        auto [done, value] = invoke(std::move(name), json::write(args));
        EXPECT_TRUE(done) << json::write(value);
        return value;
    }
    std::string code(std::string name, const json::Value& args) { return code_of(std::move(name), json::write(args)); }
    // The count runs from the start of the test or from the last events->clear().
    std::size_t notices() const { return events->count("chats:changed"); }

    // A null parent makes a folder at the top level. The name is sent untrimmed so that tests can
    // check the trimming.
    std::string new_folder(const std::string& name, const json::Value& parent = nullptr) {
        return ok("chat_folder_create", {{"parentId", parent}, {"name", name}}).get<std::string>();
    }
    std::string new_chat(const json::Value& folder = nullptr) {
        return ok("chat_create", {{"folderId", folder}}).get<std::string>();
    }
    // Messages go straight into the store rather than through a command, each with one small text
    // document besides its images. A failed ASSERT leaves only this helper, not the calling test.
    void say(const std::string& chat, const std::string& text, std::vector<chat::DecodedImage> images = {}) {
        std::vector<chat::AttachedDocument> documents = {{"d.txt", "texto", "text/plain", 1, "doc", false}};
        ASSERT_TRUE(store->chat_append_with_files(chat, "user", text, {}, images, documents));
    }
    // The item is returned by value, so it stays valid after the list is gone. An unknown id gives
    // JSON null.
    json::Value find(const json::Value& list, const std::string& id) {
        for (const auto& item : list)
            if (item["id"] == id) return item;
        return nullptr;
    }
};

TEST_F(Chats, NewChatsAndFoldersAndTheirNames) {
    const auto chat = new_chat();
    // A UUID is written as 32 hex digits and 4 hyphens. The version digit opens the third group,
    // at index 8 + 1 + 4 + 1 = 14.
    EXPECT_EQ(chat.size(), 36u);
    EXPECT_EQ(chat[14], '4') << "UUID version 4";
    auto tree = ok("chat_tree");
    EXPECT_EQ(find(tree["chats"], chat)["title"], "");
    EXPECT_TRUE(find(tree["chats"], chat)["folderId"].is_null());

    // The name is wrapped in a no-break space, a blank and a tab, so trimming has to cover more
    // than ASCII blanks.
    const auto folder = new_folder("\u00a0 Projetos \t");
    // One character above the limit of 300: the title is shortened, not refused.
    ok("chat_rename", {{"id", chat}, {"title", std::string(301, 'x')}});
    tree = ok("chat_tree");
    EXPECT_EQ(find(tree["folders"], folder)["name"], "Projetos");
    EXPECT_EQ(find(tree["chats"], chat)["title"], std::string(300, 'x'));
    // A chat may go back to an empty title, unlike a folder, whose blank name is refused below.
    ok("chat_rename", {{"id", chat}, {"title", "   "}});
    EXPECT_EQ(find(ok("chat_tree")["chats"], chat)["title"], "");
    // Creating the chat, creating the folder and the two renames make four. Reading the tree adds
    // none.
    EXPECT_EQ(notices(), 4u);

    // U+2003 is an em space, so this name is blank once trimmed.
    EXPECT_EQ(code("chat_folder_create", {{"parentId", nullptr}, {"name", " \u2003 "}}), "invalid");
    EXPECT_EQ(code("chat_folder_rename", {{"id", folder}, {"name", ""}}), "invalid");
    EXPECT_EQ(code("chat_create", {{"folderId", "nenhuma"}}), "not_found");
    EXPECT_EQ(code("chat_delete", {{"id", "nenhum"}}), "not_found");
    EXPECT_EQ(code("chat_rename", {{"id", "nenhum"}, {"title", "t"}}), "not_found");
    EXPECT_EQ(code("chat_move", {{"id", chat}, {"folderId", "nenhuma"}}), "not_found");
    EXPECT_EQ(notices(), 4u) << "no event after a failure";
    ok("chat_move", {{"id", chat}, {"folderId", folder}});
    EXPECT_EQ(find(ok("chat_tree")["chats"], chat)["folderId"], folder);
}

TEST_F(Chats, ClearingKeepsTheChatAndAlwaysAnnounces) {
    const auto folder = new_folder("F");
    const auto chat = new_chat(folder);
    ok("chat_rename", {{"id", chat}, {"title", "Título"}});
    for (int i = 0; i < 4; ++i) say(chat, "m" + std::to_string(i));
    // Creating, renaming and filling the chat came before this point, so the count below covers
    // only the two clears.
    events->clear();
    // The result is the number of messages removed, here the four just added.
    EXPECT_EQ(ok("chat_clear", {{"chatId", chat}}), 4);
    EXPECT_TRUE(ok("chat_messages", {{"chatId", chat}}).empty());
    const auto kept = find(ok("chat_tree")["chats"], chat);
    EXPECT_EQ(kept["title"], "Título");
    EXPECT_EQ(kept["folderId"], folder);
    // An unknown chat is no error: nothing is removed, yet the event is still sent, which makes
    // the count 2.
    EXPECT_EQ(ok("chat_clear", {{"chatId", "nenhum"}}), 0);
    EXPECT_EQ(notices(), 2u);
    EXPECT_TRUE(ok("chat_messages", {{"chatId", "nenhum"}}).empty());
}

TEST_F(Chats, DeletingAFolderTakesItsWholeSubtreeWithOneEvent) {
    const auto top = new_folder("top");
    const auto a = new_folder("a", top);
    const auto b = new_folder("b", a);
    const auto outside = new_chat();
    // There is one chat at each of the three depths, so a deletion that stopped at the direct
    // children would leave some behind.
    std::vector<std::string> inside = {new_chat(top), new_chat(a), new_chat(b)};
    for (const auto& c : inside) say(c, "apagar", {{"p.png", "image/png", {1, 2, 3}}});
    events->clear();
    ok("chat_folder_delete", {{"id", top}});
    // Three folders and three chats go, but the interface hears of it once.
    EXPECT_EQ(notices(), 1u);
    const auto tree = ok("chat_tree");
    EXPECT_TRUE(tree["folders"].empty());
    // The next line indexes the first chat, so a wrong count must end the test here.
    ASSERT_EQ(tree["chats"].size(), 1u);
    EXPECT_EQ(tree["chats"][0]["id"], outside);
    // The messages must leave the search as well as the tree.
    EXPECT_TRUE(ok("chat_search", {{"text", "apagar"}}).empty());
    // A second deletion finds nothing, fails and sends no further event.
    EXPECT_EQ(code("chat_folder_delete", {{"id", top}}), "not_found");
    EXPECT_EQ(notices(), 1u);
}

TEST_F(Chats, SearchGivesEachChatOnceAndImagesComeAsDataUrls) {
    const auto one = new_chat();
    const auto other = new_chat();
    // Five messages with the word twice in each must still give this chat a single hit.
    for (int i = 0; i < 5; ++i) say(one, "orçamento orçamento revisado " + std::to_string(i));
    say(other, "um texto longo sobre muitas coisas e também o orçamento no fim");
    // The query has no cedilla and still has to find "orçamento". The chat that repeats the word
    // comes before the one that mentions it once in a longer text.
    const auto hits = ok("chat_search", {{"text", "orcamento"}});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0]["id"], one);
    EXPECT_EQ(hits[1]["id"], other);
    EXPECT_NE(hits[0]["trecho"].get<std::string>().find("\x02"), std::string::npos);
    // An empty query and one of punctuation alone contain no word to look for; both give an empty
    // list, not an error.
    for (const char* nothing : {"", "!!!"}) EXPECT_TRUE(ok("chat_search", {{"text", nothing}}).empty());

    // These bytes are only the start of a picture, and include 0 and FF. They must come back
    // exactly as stored, which shows that the command does not decode the image.
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0, 0xFF};
    say(other, "com imagem", {{"p.png", "image/png", png}});
    const auto messages = ok("chat_messages", {{"chatId", other}});
    ASSERT_EQ(messages.size(), 2u);
    // Messages come in the order they were added, so index 1 is the one with the picture.
    const auto image = messages[1]["images"][0]["id"];
    EXPECT_EQ(ok("chat_image", {{"id", image}}), "data:image/png;base64," + lib::base64_encode(png));
    EXPECT_EQ(code("chat_image", {{"id", 999'999}}), "not_found");
}

TEST_F(Chats, ReadFileDecodesStrictBase64AndStoresNothing) {
    const auto docx = documents::docx("<w:p><w:r><w:t>Ata</w:t></w:r></w:p>");
    const auto data = lib::base64_encode(docx);
    // Blanks around the base64 are accepted, while a line break inside it is refused below.
    const auto read = ok("chat_read_file", {{"name", "ata.docx"}, {"data", " " + data + "\n"}});
    // The whole JSON text is compared, so the order of the fields is checked too. The size counts
    // the decoded document, not its base64.
    EXPECT_EQ(json::write(read),
              R"({"name":"ata.docx","kind":"word","mime":"application/vnd.openxmlformats-officedocument.wordprocessingml.document","size":)" +
                  std::to_string(docx.size()) + R"(,"text":"Ata","cut":false})");
    const auto text = lib::base64_encode(std::string_view("abcd"));
    // Four bytes make one full group, "YWJj", and one byte left over, which needs two "=" signs.
    EXPECT_EQ(text, "YWJjZA==");
    EXPECT_EQ(ok("chat_read_file", {{"name", "a.txt"}, {"data", "YWJjZA==\r\n"}})["text"], "abcd");
    struct Case {
        const char* data;
        const char* code;
    };
    // In "ZB==" the two characters hold 12 bits for one byte, so the last 4 must be zero. "B" has
    // the value 1 and leaves 0001 there, while "A" in the correct "ZA==" leaves 0000. Empty data
    // is valid base64 for no bytes, so it gets as far as having no text.
    const Case cases[] = {
        {"YWJj\nZA==", "arquivo_quebrado"}, // a line break inside
        {"YWJjZA", "arquivo_quebrado"},     // no padding
        {"YWJjZB==", "arquivo_quebrado"},   // bits after the last byte
        {"", "arquivo_sem_texto"},
    };
    for (const auto& c : cases) EXPECT_EQ(code("chat_read_file", {{"name", "a.txt"}, {"data", c.data}}), c.code) << c.data;
    EXPECT_EQ(code("chat_read_file", {{"name", "a.doc"}, {"data", text}}), "arquivo_antigo");
    // The bytes are the signature that opens a ZIP entry with nothing after it, so the base64 is
    // fine and the archive is not.
    EXPECT_EQ(code("chat_read_file", {{"name", "bomba.docx"}, {"data", lib::base64_encode(std::string_view("PK\x03\x04"))}}),
              "arquivo_quebrado");
    // Reading a file creates no chat and sends no event.
    EXPECT_TRUE(ok("chat_tree")["chats"].empty());
    EXPECT_EQ(notices(), 0u);
}

} // namespace
} // namespace zel::test
