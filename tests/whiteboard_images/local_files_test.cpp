// Whiteboard images kept on this machine: the four commands over the local store.
#include "whiteboard_images/support.hpp"

namespace zel::test {
namespace {

// Adds a direct row count to the image fixture, so a test can check what reached the table without
// relying on the commands under test.
class LocalFiles : public ImagesFixture {
protected:
    std::int64_t stored_rows() {
        // Both failures give a negative number, which no real count can equal: -1 when the query
        // yields no value, -2 when the store's call itself fails.
        auto n = store->with_conn(
            [](storage::Conn& c) { return c.query_int("SELECT COUNT(*) FROM whiteboard_files").value_or(-1); });
        return n ? *n : -2;
    }
};

TEST_F(LocalFiles, AnImageIsStoredAndComesBackAsTheSameDataUrl) {
    const Json file = {{"id", "nota:notebook:n1"}, {"fileId", "f1"}};
    Json put = file;
    put["dataUrl"] = "data:image/png;base64,AAAA";
    auto [ok, answer] = call_with("whiteboard_file_put", put);
    ASSERT_TRUE(ok) << answer;
    EXPECT_TRUE(answer.is_null());
    auto row = store->whiteboard_file_get("nota:notebook:n1", "f1");
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->mime, "image/png");
    // Each base64 A stands for six zero bits, so AAAA is 24 bits, or three zero bytes.
    EXPECT_EQ((*row)->bytes, (storage::Blob{0, 0, 0}));
    auto [got, image] = call_with("whiteboard_file_get", file);
    ASSERT_TRUE(got);
    EXPECT_EQ(image.dump(), R"({"dataUrl":"data:image/png;base64,AAAA","mimeType":"image/png"})");

    // A second put under the same owner and file id answers null and keeps the first image.
    Json again = file;
    // Differs from the first image in type and in content (/w== is the single byte 0xFF), so an
    // overwrite would show in the comparison below.
    again["dataUrl"] = "data:image/jpeg;base64,/w==";
    auto [kept, second] = call_with("whiteboard_file_put", again);
    EXPECT_TRUE(kept && second.is_null()) << second;
    EXPECT_EQ(call_with("whiteboard_file_get", file).second, image);

    ASSERT_TRUE(call_with("whiteboard_file_delete", file).first);
    auto [gone, nothing] = call_with("whiteboard_file_get", file);
    EXPECT_TRUE(gone && nothing.is_null());
    // Never stored: null, and deleting it is no failure.
    EXPECT_TRUE(call_with("whiteboard_file_get", {{"id", "x"}, {"fileId", "y"}}).second.is_null());
    EXPECT_TRUE(call_with("whiteboard_file_delete", {{"id", "x"}, {"fileId", "y"}}).first);
    EXPECT_EQ(file_requests(), 0u);
}

TEST_F(LocalFiles, ListsInTextOrder) {
    // The ids go in unsorted and tell byte order from its lookalikes: a numeric sort would put 9
    // before 10, and a case-blind one would put a0 before B1.
    for (const char* id : {"a0", "B1", "9", "10"})
        ASSERT_EQ(code_with("whiteboard_file_put", {{"id", "w"}, {"fileId", id}, {"dataUrl", "data:image/png;base64,"}}), "");
    auto [ok, ids] = call_with("whiteboard_file_list", {{"id", "w"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ids, json::Value::parse(R"(["10","9","B1","a0"])"));
    // An owner without images gets an empty array, not null or an error.
    EXPECT_EQ(call_with("whiteboard_file_list", {{"id", "ninguem"}}).second, json::Value::array());
}

TEST_F(LocalFiles, RefusedImagesWriteNothing) {
    // The limit counts decoded bytes and includes its own value: 10 × 1024 × 1024 = 10,485,760
    // bytes are stored, one more is refused.
    ASSERT_EQ(code_with("whiteboard_file_put", {{"id", "w"}, {"fileId", "max"}, {"dataUrl", zeros_png(10'485'760)}}), "");
    EXPECT_EQ(code_with("whiteboard_file_put", {{"id", "w"}, {"fileId", "big"}, {"dataUrl", zeros_png(10'485'761)}}),
              "arquivo_grande");
    for (const char* bad : {"data:text/plain;base64,AAAA", "data:image/png;base64,AAA", "AAAA", "",
                            "data:image/png\r\nX-Evil: 1;base64,AAAA", "data:image/png;a=b;base64,AAAA", "data:image/;base64,AAAA"})
        EXPECT_EQ(code_with("whiteboard_file_put", {{"id", "w"}, {"fileId", "bad"}, {"dataUrl", bad}}), "arquivo_invalido")
            << bad;
    // The one row is the image of exactly the limit; a refused put that still wrote something
    // would raise the count.
    EXPECT_EQ(stored_rows(), 1);
}

TEST_F(LocalFiles, ATypeStoredByAnEarlierBuildComesBackPlain) {
    // Each pair is the type held in the row and the type the get command must answer: parameters
    // are cut off, and a type without a subtype becomes image/png.
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"image/png\r\nX-Evil: 1", "image/png"},
        {"image/svg+xml; charset=utf-8", "image/svg+xml"},
        {"image/", "image/png"},
        {"image/webp", "image/webp"},
    };
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const auto id = "f" + std::to_string(i);
        // Writes through the store itself, because the put command would refuse the malformed
        // types before they reached a row.
        ASSERT_TRUE(store->whiteboard_file_put("w", id, stored[i].first, storage::Blob{0, 0, 0}));
        auto [ok, image] = call_with("whiteboard_file_get", {{"id", "w"}, {"fileId", id}});
        ASSERT_TRUE(ok) << image;
        EXPECT_EQ(image["mimeType"], stored[i].second) << stored[i].first;
        EXPECT_EQ(image["dataUrl"], "data:" + stored[i].second + ";base64,AAAA") << stored[i].first;
    }
}

TEST_F(LocalFiles, StoreFailuresAreLoggedAndAnsweredStorage) {
    LogLines lines;
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TABLE whiteboard_files"); }));
    struct Case {
        const char* command;
        Json args;
        const char* logged;
    };
    // The put case carries a valid image; a malformed one would be answered arquivo_invalido and
    // say nothing about the store's failure.
    const std::vector<Case> cases = {
        {"whiteboard_file_list", {{"id", "w"}}, "não deu para listar as imagens da nota"},
        {"whiteboard_file_put", {{"id", "w"}, {"fileId", "f"}, {"dataUrl", "data:image/png;base64,AAAA"}},
         "não deu para guardar a imagem da lousa"},
        {"whiteboard_file_get", {{"id", "w"}, {"fileId", "f"}}, "não deu para ler a imagem da lousa"},
        {"whiteboard_file_delete", {{"id", "w"}, {"fileId", "f"}}, "não deu para apagar a imagem da lousa"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_with(c.command, c.args), "storage") << c.command;
        // Captured lines pile up over the loop, yet a count of one holds for each case because
        // every command has its own message.
        EXPECT_EQ(lines.count({" WARN", c.logged, "error="}), 1u) << c.command;
    }
}

} // namespace
} // namespace zel::test
