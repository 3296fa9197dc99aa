// The store's lock, transactions and error mapping.
#include "support.hpp"

#include <atomic>
#include <thread>

namespace zel::storage::testing {
namespace {

// Puts a store through its error texts, its rollback paths, concurrent writers and the statement
// wrapper. A callback handed to transaction or with_conn may return a value, return a StorageError
// or throw. In each case the caller gets a result to test, and row counts then show what was kept.
// Each test that needs a store opens its own in-memory one, so rows never carry over from one test
// to the next.
TEST(StorageErrorText, CodesAndSentences) {
    EXPECT_EQ(code(StorageError::Open), "storage_open");
    EXPECT_EQ(code(StorageError::Query), "storage_query");
    EXPECT_EQ(code(StorageError::NotFound), "not_found");
    EXPECT_EQ(code(StorageError::Invalid), "invalid");
    EXPECT_EQ(text(StorageError::Open), "falha ao abrir o banco local");
    EXPECT_EQ(text(StorageError::Query), "falha ao ler/gravar no banco local");
    EXPECT_EQ(text(StorageError::NotFound), "reunião não encontrada");
    EXPECT_EQ(text(StorageError::Invalid), "operação inválida");
}

// Four callbacks fail in different ways on the same store, each after a successful insert under
// its own key. The single count of zero further down covers all four, and the last transaction
// shows that the store still accepts writes.
TEST(StoreOperations, AnExceptionRollsBackAndTheStoreStaysUsable) {
    auto store = *Store::open_in_memory();
    auto thrown = store->transaction([](Conn& c) {
        c.run("INSERT INTO settings (key, value) VALUES ('a', '1')");
        // A plain C++ exception that is not an SqliteError still reaches the caller as
        // StorageError::Query instead of leaving transaction().
        throw std::logic_error("bug");
    });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), StorageError::Query);

    // A transaction opened by hand inside `with_conn` is rolled back as well.
    auto by_hand = store->with_conn([](Conn& c) {
        c.exec("BEGIN");
        c.run("INSERT INTO settings (key, value) VALUES ('b', '1')");
        // An int does not derive from std::exception, so this checks that a throw of another type
        // is turned into an error result too.
        throw 42;
    });
    EXPECT_FALSE(by_hand);

    auto failed_sql = store->transaction([](Conn& c) {
        c.run("INSERT INTO settings (key, value) VALUES ('c', '1')");
        // The first insert of 'c' had succeeded, so the zero count needs the whole transaction
        // undone, not just the statement that failed.
        c.run("INSERT INTO settings (key, value) VALUES ('c', '2')"); // duplicate key
    });
    EXPECT_FALSE(failed_sql);

    // The return type is spelled out because the only return gives a bare StorageError. Refusing
    // this way rolls back like a throw, but the caller sees the chosen error, NotFound, instead of
    // Query.
    auto refused = store->transaction([](Conn& c) -> Result<int> {
        c.run("INSERT INTO settings (key, value) VALUES ('d', '1')");
        return StorageError::NotFound;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), StorageError::NotFound);

    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM settings"), 0);
    auto ok = store->transaction([](Conn& c) {
        c.run("INSERT INTO settings (key, value) VALUES ('e', '1')");
        return c.last_insert_rowid();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM settings"), 1);
}

TEST(StoreOperations, CallsFromManyThreadsRunOneAtATime) {
    auto store = *Store::open_in_memory();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop changes it while the threads run. The other captures are
        // references, which stay valid since all threads are joined before the test ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                auto r = store->transaction([&](Conn& c) {
                    // Ids such as "3-17" differ between threads and rounds, so a failure cannot
                    // come from a duplicate key.
                    c.run("INSERT INTO meetings (id, started_at_ms) VALUES (?1, ?2)",
                          std::to_string(t) + "-" + std::to_string(i), i);
                    c.run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text) VALUES (?1, 'me', 1, 'x')",
                          std::to_string(t) + "-" + std::to_string(i));
                });
                if (!r) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM meetings"), 400);
    // Each transaction writes a meeting and a segment, yet the queue holds one row per meeting: 8
    // * 50 = 400, not 800.
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM sync_queue"), 400);
}

TEST(StoreOperations, StatementHelpers) {
    auto store = *Store::open_in_memory();
    sql(*store, [](Conn& c) {
        c.exec("CREATE TEMP TABLE t (i INTEGER, r REAL, s TEXT, b BLOB)");
        auto ins = c.prepare("INSERT INTO t (i, r, s, b) VALUES (:i, :r, :s, :b)");
        ins.bind(":i", std::int64_t{7}).bind(":r", 2.5).bind(":s", "x").bind(":b", Blob{1, 2});
        ins.run();
        // Resetting a SQLite statement keeps its bound values. Without clear_bindings this second
        // row would repeat 7, 2.5 and 'x' where the checks below expect NULL.
        ins.reset().clear_bindings().bind(":b", Blob{}).run(); // an empty blob is not NULL
        c.run("INSERT INTO t (i, s) VALUES (?1, ?2)", std::optional<std::int64_t>{}, std::optional<std::string>{"y"});

        auto st = c.prepare("SELECT i, r, s, b FROM t ORDER BY rowid");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.int64(0), 7);
        EXPECT_EQ(st.real(1), 2.5);
        EXPECT_EQ(st.text(2), "x");
        EXPECT_EQ(st.blob(3), (Blob{1, 2}));
        EXPECT_EQ(st.value(3), Value(Blob{1, 2}));
        ASSERT_TRUE(st.step());
        // The type is checked as well as the content, because emptiness alone would not tell an
        // empty blob from NULL.
        EXPECT_EQ(st.type(3), SQLITE_BLOB);
        EXPECT_TRUE(st.blob(3).empty());
        EXPECT_EQ(st.opt_int64(0), std::nullopt);
        EXPECT_THROW(st.int64(0), SqliteError); // NULL where an integer is required
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.opt_text(2), "y");
        EXPECT_THROW(st.int64(2), SqliteError); // text where an integer is required
        EXPECT_FALSE(st.step());
        EXPECT_THROW(c.prepare("SELECT nope FROM t"), SqliteError);
        EXPECT_THROW(ins.bind(":missing", 1), SqliteError);
    });
}

} // namespace
} // namespace zel::storage::testing
