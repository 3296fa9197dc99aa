// A failing store operation is logged once by the store: the operation, the failing
// statement's name and SQLite's extended result code; never the values bound to the
// statement nor SQLite's message (which may quote them).
#include "support.hpp"

#include "lib/log.hpp"

#include <sqlite3.h>

#include <fstream>
#include <sstream>

namespace zel::storage::testing {
namespace {

TEST(StatementName, IsTheVerbAndTheTableWithoutLiteralsOrParameters) {
    const std::pair<const char*, const char*> cases[] = {
        {"INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = 'x'",
         "INSERT settings"},
        {"  insert or replace into \"meeting_tallies\" (k) values (:k)", "INSERT meeting_tallies"},
        {"UPDATE OR IGNORE meetings SET title = 'segredo' WHERE id = ?1", "UPDATE meetings"},
        {"DELETE FROM transcript_segments WHERE meeting_id = @id", "DELETE transcript_segments"},
        {"SELECT id, 'FROM fake' AS x, 42 FROM -- FROM comment\n meetings WHERE title LIKE ?", "SELECT meetings"},
        {"SELECT n FROM (SELECT 1 AS n) /* FROM x */", "SELECT"},
        {"SELECT value FROM json_each(?1)", "SELECT json_each"},
        {"CREATE TABLE IF NOT EXISTS [search_vocabulary] (term TEXT)", "CREATE search_vocabulary"},
        {"CREATE VIRTUAL TABLE IF NOT EXISTS busca USING fts5(texto)", "CREATE busca"},
        {"PRAGMA optimize; DELETE FROM meetings", "PRAGMA optimize"},
        {"BEGIN IMMEDIATE", "BEGIN"},
        {"COMMIT", "COMMIT"},
        {"  ;", "(vazio)"},
        {"SELECT 'unterminated", "SELECT"},
    };
    for (const auto& [sql, name] : cases) EXPECT_EQ(statement_name(sql), name) << sql;
}

std::string slurp_all(const std::filesystem::path& dir) {
    std::string out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        std::stringstream s;
        s << in.rdbuf();
        out += s.str();
    }
    return out;
}

TEST(FailureLog, CarriesTheOperationStatementAndExtendedCodeButNoValues) {
    TempDir logs;
    log::reset_for_tests();
    log::Options options;
    options.console = false;
    options.directory = logs.path();
    options.filter = *log::Filter::parse("warn");
    ASSERT_TRUE(log::install(options));

    auto store = *Store::open_temporary();
    ASSERT_TRUE(store->with_conn([](Conn& c) {
        c.exec("CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'mensagem-do-sqlite'); END");
    }));
    auto failed = store->set_setting("chave-secreta", "valor-secreto");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), StorageError::Query);
    // A row that does not read as the operation expects is a failure of its statement too.
    auto unreadable = store->read([](Conn& c) {
        auto st = c.query("SELECT ?1 FROM settings_absent_or_not", std::string("outro-valor"));
        return st.step();
    });
    ASSERT_FALSE(unreadable);

    log::flush_for_tests();
    const auto text = slurp_all(logs.path());
    log::reset_for_tests();

    // GCC names the operation with its class; Clang's builtin gives the bare function name.
    EXPECT_TRUE(text.find("op=Workspace::set_setting ") != std::string::npos ||
                text.find("op=set_setting ") != std::string::npos)
        << text;
    EXPECT_NE(text.find("statement=\"INSERT settings\""), std::string::npos) << text;
    EXPECT_NE(text.find("sqlite=" + std::to_string(SQLITE_CONSTRAINT_TRIGGER)), std::string::npos) << text;
    EXPECT_NE(text.find("sqlite=" + std::to_string(SQLITE_ERROR)), std::string::npos) << text; // no such table
    for (const char* hidden : {"chave-secreta", "valor-secreto", "mensagem-do-sqlite", "outro-valor"}) {
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " reached the log:\n" << text;
    }
    // The store still works after the failures.
    ASSERT_TRUE(store->with_conn([](Conn& c) { c.exec("DROP TRIGGER refuse"); }));
    EXPECT_TRUE(store->set_setting("chave", "valor"));
}

} // namespace
} // namespace zel::storage::testing
