// The backup table dump: export, validating restore, and the round trip.
#include "domain/json/strict.hpp"

#include "support.hpp"

namespace zel::storage::testing {
namespace {

class Backup : public DocumentsTest {
protected:
    std::string dump_text() {
        auto d = store().export_backup();
        EXPECT_TRUE(d);
        return d ? json::write(*d) : std::string();
    }
    json::Value parse(const std::string& text) {
        auto v = json::parse(text);
        EXPECT_TRUE(v) << text;
        return v ? *v : json::Value();
    }
    // Rows in every one of the sixteen tables, with awkward values.
    void fill() {
        Blob all(256);
        for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(store().note_folder_create("nf", std::nullopt, "Pasta ção 🐧"));
        ASSERT_TRUE(store().note_create("n1", std::string("nf"), "Nota \"aspas\" \\ barra"));
        ASSERT_TRUE(store().note_update(NoteField::Body, "n1", "linha\nnova\ttab \u2028 fim"));
        ASSERT_TRUE(store().whiteboard_save("w1", "[{\"a\":1}]"));
        ASSERT_TRUE(store().kanban_save("k1", all));
        ASSERT_TRUE(store().kanban_save("k2", Blob{}));
        ASSERT_TRUE(store().whiteboard_file_put("w1", "f1", "image/png", Blob{0, 255}));
        ASSERT_TRUE(store().whiteboard_snapshot_save("w1", "notebook", "n1", "palavras", all));
        ASSERT_TRUE(store().whiteboard_snapshot_save("w2", "notes", "m1", "sem figura", std::nullopt));
        ASSERT_TRUE(store().chat_folder_create("cf", std::nullopt, "chats"));
        ASSERT_TRUE(store().chat_create("c1", std::string("cf"), "conversa"));
        std::vector<ChatSource> fontes = {{1, "notes", "m1", "t", 2, 3}};
        ASSERT_TRUE(store().chat_append_with_files("c1", "user", "olá 日本", fontes, {{"i.png", "image/png", all}},
                                                   {{"d.txt", "txt", "text/plain", 9, "conteúdo", true}}));
        ASSERT_TRUE(store().board_folder_create("bf", std::nullopt, "boards"));
        ASSERT_TRUE(store().board_move("b1", std::string("bf")));
        ASSERT_TRUE(*store().plugin_dados_gravar("p", "k", "{\"x\":[1,2]}", 1000, 10));
        ASSERT_TRUE(store().plugin_nota_salvar("p", {}, "t", "b", std::nullopt, "pn", [] { return std::string("x"); }));
        ASSERT_TRUE(store().plugin_nota_conceder("p", {"n1"}));
        exec("INSERT INTO plugin_dados VALUES ('p', 'real', '1', 2.5), ('p', 'big', '1', -9223372036854775808)");
    }
};

TEST_F(Backup, EmptyStoreExportsSixteenSortedEmptyTables) {
    auto text = dump_text();
    EXPECT_EQ(text.substr(0, 30), R"({"colunas":{"board_folders":[")");
    auto d = parse(text);
    std::vector<std::string> keys;
    for (const auto& [k, v] : d.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"colunas", "criadoEmMs", "formato", "tabelas", "versao"}));
    EXPECT_EQ(d["criadoEmMs"], T0);
    EXPECT_EQ(d["tabelas"].size(), 16u);
    std::string anterior;
    for (const auto& [k, v] : d["tabelas"].items()) {
        EXPECT_LT(anterior, k);
        anterior = k;
        EXPECT_TRUE(v.is_array() && v.empty()) << k;
    }
    EXPECT_EQ(d["colunas"]["chat_files"].dump(), R"(["id","message_id","name","kind","mime","size","text","cut"])");
}

TEST_F(Backup, RoundTripIsByteExact) {
    fill();
    auto antes = dump_text();
    auto d = parse(antes);
    EXPECT_EQ(d["tabelas"]["kanbans"][0][1]["$b64"].get<std::string>().substr(0, 8), "AAECAwQF");
    EXPECT_EQ(d["tabelas"]["kanbans"][1][1].dump(), R"({"$b64":""})");

    // Restore into a store that holds other rows: they are replaced entirely.
    ASSERT_TRUE(store().note_create("extra", std::nullopt, "sai"));
    ASSERT_TRUE(store().restore_backup(d));
    EXPECT_EQ(dump_text(), antes);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notebook_notes WHERE id = 'extra'"), 0);
    // The search follows the restored rows.
    EXPECT_EQ(store().notebook_search("\"palavras\"*", 10)->size(), 1u);
    EXPECT_EQ(store().chat_search("\"日本\"*", 10)->size(), 1u);

    // Restoring the empty dump of a fresh store empties the sixteen tables.
    auto fresh = Store::open_in_memory(std::make_shared<lib::ManualClock>(clock().now_ms()));
    auto vazio = (*fresh)->export_backup();
    ASSERT_TRUE(store().restore_backup(*vazio));
    EXPECT_EQ(dump_text(), json::write(*vazio));
}

TEST_F(Backup, ValuesWithoutAnExactFormRestoreAsTheTableSays) {
    exec("INSERT INTO plugin_dados VALUES ('p', 'inf', '1', 9e999)");
    auto d = parse(dump_text());
    EXPECT_TRUE(d["tabelas"]["plugin_dados"][0][3].is_null());

    // A dump with true, a large unsigned number, and columns in another order.
    auto dump = parse(dump_text());
    dump["tabelas"]["plugin_dados"] = parse(R"([["p","b","v",true],["p","c","v",18446744073709551615]])");
    dump["colunas"]["chats"] = parse(R"(["title","id","updated_at_ms","created_at_ms"])");
    dump["tabelas"]["chats"] = parse(R"([["T","c1",2,1]])");
    dump["tabelas"]["board_places"] = parse(R"([["only-id"]])");
    ASSERT_TRUE(store().restore_backup(dump));
    EXPECT_EQ(text("SELECT typeof(updated_at_ms) || updated_at_ms FROM plugin_dados WHERE chave = 'b'"), "integer1");
    EXPECT_EQ(text("SELECT typeof(updated_at_ms) FROM plugin_dados WHERE chave = 'c'"), "real");
    EXPECT_EQ(text("SELECT id || title || created_at_ms || updated_at_ms || COALESCE(folder_id, '-') FROM chats"),
              "c1T12-");
    EXPECT_EQ(text("SELECT COALESCE(folder_id, 'top') FROM board_places"), "top");
}

TEST_F(Backup, RefusedOrFailedDumpsChangeNothing) {
    fill();
    const auto antes = dump_text();
    const auto base = parse(antes);

    struct Case {
        const char* name;
        std::function<void(json::Value&)> edit;
        StorageError error;
    };
    const std::vector<Case> cases = {
        {"formato in capitals", [](json::Value& d) { d["formato"] = "ZEL-BACKUP"; }, StorageError::Invalid},
        {"formato missing", [](json::Value& d) { d.erase("formato"); }, StorageError::Invalid},
        {"versao 2", [](json::Value& d) { d["versao"] = 2; }, StorageError::Invalid},
        {"versao 1.0", [](json::Value& d) { d["versao"] = 1.0; }, StorageError::Invalid},
        {"versao as text", [](json::Value& d) { d["versao"] = "1"; }, StorageError::Invalid},
        {"tabelas missing", [](json::Value& d) { d.erase("tabelas"); }, StorageError::Invalid},
        {"one table missing", [](json::Value& d) { d["tabelas"].erase("kanbans"); }, StorageError::Invalid},
        {"a table that is not an array", [](json::Value& d) { d["tabelas"]["chats"] = json::Value::object(); },
         StorageError::Invalid},
        {"a row that is not an array", [](json::Value& d) { d["tabelas"]["chats"][0] = json::Value::object(); },
         StorageError::Invalid},
        {"unpadded base64", [](json::Value& d) { d["tabelas"]["kanbans"][0][1]["$b64"] = "AAE"; },
         StorageError::Invalid},
        {"an array value", [](json::Value& d) { d["tabelas"]["chats"][0][0] = json::Value::array(); },
         StorageError::Invalid},
        {"a repeated message id",
         [](json::Value& d) { d["tabelas"]["chat_messages"].push_back(d["tabelas"]["chat_messages"][0]); },
         StorageError::Query},
        {"a short row missing a NOT NULL column",
         [](json::Value& d) { d["tabelas"]["chats"][0].erase(d["tabelas"]["chats"][0].size() - 1); },
         StorageError::Query},
    };
    for (const auto& k : cases) {
        auto dump = base;
        k.edit(dump);
        auto r = store().restore_backup(dump);
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(r.error(), k.error) << k.name;
        EXPECT_EQ(dump_text(), antes) << k.name;
    }
}

} // namespace
} // namespace zel::storage::testing
