// The backup table dump: export, validating restore, and the round trip; the dump's text
// written and read a piece at a time.
#include "domain/json/strict.hpp"
#include "storage/backup_value.hpp"

#include "storage/support.hpp"
#include "support.hpp"

#include <cmath>
#include <csignal>
#include <limits>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace zel::storage::testing {
namespace {

// A reading of `text` from its start, `piece` bytes at a time; then `at_end` (0: the end of
// the text; none: a reading that fails).
backup::Opener reading(const std::string& text, std::size_t piece = 7,
                       std::optional<std::size_t> at_end = std::size_t{0}) {
    return [&text, piece, at_end]() -> backup::Reader {
        return [&text, piece, at_end, at = std::size_t{0}](std::span<char> buffer) mutable -> std::optional<std::size_t> {
            if (at == text.size()) return at_end;
            const auto n = std::min({piece, buffer.size(), text.size() - at});
            std::copy_n(text.data() + at, n, buffer.data());
            at += n;
            return n;
        };
    };
}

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
        std::vector<ChatSource> sources = {{1, "notes", "m1", "t", 2, 3}};
        ASSERT_TRUE(store().chat_append_with_files("c1", "user", "olá 日本", sources, {{"i.png", "image/png", all}},
                                                   {{"d.txt", "txt", "text/plain", 9, "conteúdo", true}}));
        ASSERT_TRUE(store().board_folder_create("bf", std::nullopt, "boards"));
        ASSERT_TRUE(store().board_move("b1", std::string("bf")));
        ASSERT_TRUE(*store().write_plugin_data("p", "k", "{\"x\":[1,2]}", 1000, 10));
        ASSERT_TRUE(store().save_plugin_note("p", {}, "t", "b", std::nullopt, "pn", [] { return std::string("x"); }));
        ASSERT_TRUE(store().grant_plugin_notes("p", {"n1"}));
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
    auto before = dump_text();
    auto d = parse(before);
    EXPECT_EQ(d["tabelas"]["kanbans"][0][1]["$b64"].get<std::string>().substr(0, 8), "AAECAwQF");
    EXPECT_EQ(d["tabelas"]["kanbans"][1][1].dump(), R"({"$b64":""})");

    // Restore into a store that holds other rows: they are replaced entirely.
    ASSERT_TRUE(store().note_create("extra", std::nullopt, "sai"));
    ASSERT_TRUE(store().restore_backup(d));
    EXPECT_EQ(dump_text(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notebook_notes WHERE id = 'extra'"), 0);
    // The search follows the restored rows.
    EXPECT_EQ(store().notebook_search("\"palavras\"*", 10)->size(), 1u);
    EXPECT_EQ(store().chat_search("\"日本\"*", 10)->size(), 1u);

    // Restoring the empty dump of a fresh store empties the sixteen tables.
    auto fresh = Store::open_in_memory(std::make_shared<lib::ManualClock>(clock().now_ms()));
    auto empty_dump = (*fresh)->export_backup();
    ASSERT_TRUE(store().restore_backup(*empty_dump));
    EXPECT_EQ(dump_text(), json::write(*empty_dump));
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
    const auto before = dump_text();
    const auto base = parse(before);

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
        EXPECT_EQ(dump_text(), before) << k.name;
    }
}

TEST_F(Backup, EachValueIsWrittenAsTheJsonWriterWritesIt) {
    std::vector<Value> values = {Value(), Value(std::int64_t{0}), Value(std::int64_t{-1}),
                                 Value(std::numeric_limits<std::int64_t>::min()),
                                 Value(std::numeric_limits<std::int64_t>::max())};
    for (double d : {0.5, -0.0, 1e300, 0.1, 1.0, 123456789.125, -2.5e-300, std::numeric_limits<double>::infinity()})
        values.emplace_back(d);
    for (std::string t : {std::string(), std::string("\"\\/"), std::string("\x7f"), std::string("ção 🐧 \u2028"),
                          std::string("\xff\xfe"), std::string("a\xc3"), std::string("\xed\xa0\x80")})
        values.emplace_back(t);
    for (int c = 0; c < 0x20; ++c) values.emplace_back(std::string("<") + static_cast<char>(c) + ">");
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 256u}) {
        Blob b(n);
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(255 - i);
        values.emplace_back(b);
    }
    std::mt19937 random(1);
    for (int k = 0; k < 300; ++k) {
        std::string t(random() % 40, '\0');
        for (auto& ch : t) ch = static_cast<char>(random() % 256);
        values.emplace_back(t);
    }
    auto r = store().with_conn([&](Conn& c) {
        auto st = c.prepare("SELECT ?1");
        for (const auto& v : values) {
            st.reset().clear_bindings().bind(1, v);
            ASSERT_TRUE(st.step());
            std::string text;
            backup::append_cell_json(text, st, 0);
            EXPECT_EQ(text, json::write(backup::cell_to_json(st.value(0))));
        }
    });
    ASSERT_TRUE(r);
}

TEST_F(Backup, ATextReadInPiecesFindsTheColumnListsWhereverTheyStand) {
    const auto empty = dump_text();
    auto with_chats = [&](const std::string& rows) {
        auto text = empty;
        text.replace(text.find(R"("chats":[])"), 10, rows);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        const char* row; // id, title, created, updated
    };
    // Every table before the column lists: they are read first.
    auto rows_first = parse(with_chats(R"("chats":[["T","c1",2,1]])"));
    rows_first["colunas"]["chats"] = parse(R"(["title","id","updated_at_ms","created_at_ms"])");
    json::Value reordered = json::Value::object();
    for (const char* k : {"tabelas", "versao", "formato", "colunas"}) reordered[k] = rows_first[k];
    // A column list given again after the rows it names: the last one stands.
    auto late_list = with_chats(R"("chats":[["c1",null,"T",2,1]])");
    late_list.insert(late_list.size() - 1,
                     R"(,"colunas":{"chats":["id","folder_id","title","updated_at_ms","created_at_ms"]})");
    const std::vector<Case> cases = {
        {"column lists last", json::write(reordered), "c1 T 1 2"},
        {"a table given twice", with_chats(R"("chats":[["A",null,"a",1,1]],"chats":[["c1",null,"T",1,2]])"), "c1 T 1 2"},
        {"a column list given again", late_list, "c1 T 1 2"},
    };
    for (const auto& k : cases) {
        auto r = store().restore_backup_text(reading(k.text));
        ASSERT_TRUE(r) << k.name;
        EXPECT_EQ(text("SELECT group_concat(id || ' ' || title || ' ' || created_at_ms || ' ' || updated_at_ms, '|')"
                       " FROM chats"),
                  k.row)
            << k.name;
    }
}

TEST_F(Backup, ATextThatIsNotAWholeDumpChangesNothing) {
    fill();
    const auto before = dump_text();
    const std::string half = before.substr(0, before.size() / 2);
    // A reading refers to its text: each one lives as long as the cases do.
    const std::string not_json = "isto não é json";
    struct Case {
        const char* name;
        backup::Opener text;
    };
    const std::vector<Case> cases = {
        {"cut in the middle", reading(half)},
        {"whole, but its reading fails at the end", reading(before, 7, std::nullopt)},
        {"not JSON", reading(not_json)},
    };
    for (const auto& k : cases) {
        auto r = store().restore_backup_text(k.text);
        ASSERT_FALSE(r) << k.name;
        EXPECT_FALSE(r.error().error) << k.name;
        EXPECT_EQ(dump_text(), before) << k.name;
    }
    // An export whose writer stops it fails.
    int pieces = 0;
    auto stopped = store().export_backup_text([&](std::string_view) { return ++pieces < 1; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), StorageError::Query);
}

// The search index of a store, as rows of text: each document with its id, kind and text,
// and each vocabulary term that some document holds with its count.
std::string index_of(Store& s) {
    auto r = s.read([](Conn& c) {
        std::string out;
        auto docs = c.prepare("SELECT i.id || ' ' || i.tipo || ' ' || i.ref_id || ' ' || COALESCE(d.texto, '<none>')"
                              " FROM busca_ids i LEFT JOIN busca_documentos d ON d.rowid = i.id ORDER BY i.id");
        while (docs.step()) out += docs.text(0) + "\n";
        auto vocabulary = c.prepare(
            "SELECT term || '=' || documents FROM search_vocabulary WHERE documents <> 0 ORDER BY term");
        while (vocabulary.step()) out += vocabulary.text(0) + "\n";
        return out;
    });
    return r ? *r : std::string("<error>");
}

// A restore writes the rows with the index's triggers off and indexes them in one pass: the
// index ends exactly as writing the same rows one by one leaves it (documents, their ids in
// their kinds' ranges, the vocabulary), the meetings' documents stay, a failed restore keeps
// the index and its triggers, and later writes are indexed again.
TEST_F(Backup, TheIndexAfterARestoreIsTheOneWritingTheRowsLeaves) {
    // What the dump holds, written one by one into `rows`; the same meeting in both stores.
    auto write_rows = [](Store& s) {
        ASSERT_TRUE(s.note_create("n1", std::nullopt, "Plano comum"));
        ASSERT_TRUE(s.note_update(NoteField::Body, "n1", "orçamento novo, orçamento de novo"));
        ASSERT_TRUE(s.note_create("n2", std::nullopt, "Ideias"));
        ASSERT_TRUE(s.note_update(NoteField::Body, "n2", "zircônio"));
        ASSERT_TRUE(s.whiteboard_snapshot_save("w1", "notes", "m1", "lousa nova comum", std::nullopt));
        ASSERT_TRUE(s.whiteboard_snapshot_save("w2", "notebook", "n1", "", std::nullopt));
        ASSERT_TRUE(s.chat_create("c1", std::nullopt, "conversa"));
        ASSERT_TRUE(s.chat_append_with_files("c1", "user", "novo comum", {}, {}, {}));
        ASSERT_TRUE(s.chat_append_with_files("c1", "assistant", "ORÇAMENTO", {}, {}, {}));
    };
    auto rows = Store::open_in_memory(std::make_shared<lib::ManualClock>(T0)).value();
    ASSERT_TRUE(rows->with_conn([](Conn& c) {
        c.run("INSERT INTO meetings (id, title, started_at_ms, notes, shared_notes)"
              " VALUES ('m1', 'Reunião comum', 1, 'orçamento', '')");
    }));
    write_rows(*rows);
    const auto dump = rows->export_backup().value();

    // This store: the same meeting, and local documents that share words with the dump.
    meeting("m1", "Reunião comum", 1, "orçamento");
    ASSERT_TRUE(store().note_create("velha", std::nullopt, "Velha comum"));
    ASSERT_TRUE(store().note_update(NoteField::Body, "velha", "orçamento antigo"));
    ASSERT_TRUE(store().whiteboard_snapshot_save("wv", "notebook", "velha", "lousa antiga", std::nullopt));
    ASSERT_TRUE(store().chat_create("c0", std::nullopt, "antiga"));
    ASSERT_TRUE(store().chat_append_with_files("c0", "user", "mensagem antiga comum", {}, {}, {}));

    // A restore that fails leaves the index, and its triggers, as they were.
    const auto before = index_of(store());
    auto broken = dump;
    broken["tabelas"]["chat_messages"].push_back(broken["tabelas"]["chat_messages"][0]);
    ASSERT_FALSE(store().restore_backup(broken));
    EXPECT_EQ(index_of(store()), before);

    ASSERT_TRUE(store().restore_backup(dump));
    EXPECT_EQ(index_of(store()), index_of(*rows));
    for (const char* word : {"\"orçamento\"*", "\"comum\"*", "\"lousa\"*"})
        EXPECT_EQ(store().notebook_search(word, 10)->size(), rows->notebook_search(word, 10)->size()) << word;
    EXPECT_EQ(store().notebook_search("\"zirconio\"*", 10)->size(), 1u);
    EXPECT_TRUE(store().notebook_search("\"antigo\"*", 10)->empty());
    EXPECT_EQ(store().chat_search("\"orcamento\"*", 10)->size(), 1u);
    EXPECT_EQ(store().chat_search("\"comum\"*", 10)->size(), 1u);
    EXPECT_TRUE(store().chat_search("\"mensagem\"*", 10)->empty());
    EXPECT_TRUE(store().with_conn([](Conn& c) {
        c.exec("INSERT INTO busca_documentos (busca_documentos) VALUES ('integrity-check')");
    }));

    // The triggers are back: the same later writes leave the same index in both stores.
    auto later = [](Store& s) {
        ASSERT_TRUE(s.note_create("n3", std::nullopt, "Depois"));
        ASSERT_TRUE(s.note_update(NoteField::Body, "n1", "reescrita"));
        ASSERT_TRUE(s.whiteboard_snapshot_save("w1", "notes", "m1", "lousa refeita", std::nullopt));
        ASSERT_TRUE(s.chat_delete("c1"));
    };
    later(store());
    later(*rows);
    EXPECT_EQ(index_of(store()), index_of(*rows));
    EXPECT_EQ(store().notebook_search("\"depois\"*", 10)->size(), 1u);
    EXPECT_TRUE(store().chat_search("\"novo\"*", 10)->empty());
}

// A restore killed in the middle of its transaction, after the rows it had written filled the
// page cache and went to the write-ahead log: the store opens as it was before.
TEST(BackupKilled, ARestoreKilledHalfwayLeavesTheStoreAsItWas) {
    TempDir dir;
    {
        auto store = Store::open(dir.path()).value();
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(store->note_create("antes-" + std::to_string(i), std::nullopt, "antes"));
    }
    // A dump of 6,000 notes of 4 KB each (the rows alone outgrow the page cache, so they reach the log).
    std::string text;
    {
        auto other = Store::open_in_memory().value();
        auto dump = json::parse(json::write(other->export_backup().value())).value();
        const std::string body(4000, 'x');
        for (int i = 0; i < 6000; ++i) {
            dump["tabelas"]["notebook_notes"].push_back(
                json::Value::array({"depois-" + std::to_string(i), nullptr, "depois", body, 1, 1}));
        }
        text = json::write(dump);
    }
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Past the middle of the text the reading says so and waits to be killed.
        auto store = Store::open(dir.path());
        if (!store) ::_exit(2);
        std::size_t given = 0;
        (void)(*store)->restore_backup_text([&]() -> backup::Reader {
            return [&](std::span<char> buffer) -> std::optional<std::size_t> {
                if (given > text.size() * 3 / 4) {
                    [[maybe_unused]] auto n = ::write(told[1], "x", 1);
                    for (;;) ::pause();
                }
                const auto n = std::min(buffer.size(), text.size() - given);
                std::copy_n(text.data() + given, n, buffer.data());
                given += n;
                return n;
            };
        });
        ::_exit(3);
    }
    char byte = 0;
    ASSERT_EQ(::read(told[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ::close(told[0]);
    ::close(told[1]);
    // The write-ahead log held the unfinished transaction's pages.
    EXPECT_GT(std::filesystem::file_size(dir.path() / "zel.db-wal"), 4'000'000u);

    auto store = Store::open(dir.path()).value();
    auto check = store->read([](Conn& c) {
        auto st = c.prepare("PRAGMA integrity_check");
        st.step();
        return st.text(0);
    });
    EXPECT_EQ(check.value(), "ok");
    auto notes = store->notes_tree().value().notes;
    ASSERT_EQ(notes.size(), 50u);
    EXPECT_EQ(notes[0].title, "antes");
    EXPECT_EQ(store->notebook_search("\"antes\"*", 100)->size(), 50u);
    EXPECT_TRUE(store->notebook_search("\"depois\"*", 100)->empty());
}

} // namespace
} // namespace zel::storage::testing
