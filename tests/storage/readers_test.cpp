// Reads on their own connections beside the writer: a long read never holds up a write,
// a read sees one state of the database from its start to its end, and a reader refuses
// to write but keeps every setting the writer has.
#include "support.hpp"
#include "support/hang_limit.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace zel::storage::testing {
namespace {

using namespace std::chrono_literals;

// A read on its own thread that has taken its state of the database and waits for
// `release()`; `counts()` answers the settings it counted before and after the wait.
class HeldRead {
public:
    explicit HeldRead(Store& store) {
        auto released = release_.get_future().share();
        counts_ = std::async(std::launch::async, [this, &store, released] {
            return store.read([&](Conn& c) {
                auto before = c.query_int("SELECT COUNT(*) FROM settings").value();
                reading_.set_value();
                released.wait();
                return std::pair{before, c.query_int("SELECT COUNT(*) FROM settings").value()};
            });
        });
        reading_.get_future().wait();
    }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;
    ~HeldRead() { release(); } // a test that stopped early does not leave the read waiting
    void release() {
        if (!released_) release_.set_value();
        released_ = true;
    }
    Result<std::pair<std::int64_t, std::int64_t>> counts() { return counts_.get(); }

private:
    std::promise<void> reading_, release_;
    bool released_ = false;
    std::future<Result<std::pair<std::int64_t, std::int64_t>>> counts_;
};

TEST(Readers, ALongReadDoesNotHoldUpAWriteAndKeepsItsOwnState) {
    auto store = *Store::open_temporary();
    HeldRead reader(*store);

    auto write = std::async(std::launch::async, [&] { return store->set_setting("audio", "x"); });
    const bool wrote_meanwhile = write.wait_for(zel::test::hang_limit(10s)) == std::future_status::ready;
    reader.release();
    EXPECT_TRUE(wrote_meanwhile) << "the write waited for the read";
    EXPECT_TRUE(write.get());

    auto counts = reader.counts();
    ASSERT_TRUE(counts);
    EXPECT_EQ(*counts, (std::pair<std::int64_t, std::int64_t>{0, 0})); // one state throughout
    EXPECT_EQ(store->get_setting("audio").value(), "x");             // a new read sees the write
}

TEST(Readers, RefuseWritesKeepTheSettingsAndStayUsableAfterAFailure) {
    auto store = *Store::open_temporary();
    auto write = store->read([](Conn& c) { c.run("INSERT INTO settings (key, value) VALUES ('a', 'b')"); });
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error(), StorageError::Query);
    auto thrown = store->read([](Conn&) -> int { throw std::runtime_error("bug"); });
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error(), StorageError::Query);

    auto settings = store->read([](Conn& c) {
        auto fold = c.prepare("SELECT sem_acento('AÇÃO'), search_fold(CAST(x'C328' AS TEXT))");
        fold.step();
        return std::tuple{c.query_int("PRAGMA recursive_triggers").value(), c.query_int("PRAGMA busy_timeout").value(),
                          fold.text(0), fold.text(1)};
    });
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, std::make_tuple(std::int64_t{0}, std::int64_t{5000}, std::string("acao"), std::string("\xEF\xBF\xBD(")));
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM settings"), 0);
}

TEST(Readers, ManyReadsAndWritesAtOnce) {
    auto store = *Store::open_temporary();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            domain::Meeting m;
            m.id = "m" + std::to_string(i);
            m.started_at_ms = i;
            m.title = "reunião " + std::to_string(i);
            if (!store->insert_meeting(m)) ++failures;
        }
    });
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            std::size_t seen = 0;
            for (int i = 0; i < 50; ++i) {
                auto page = store->list_meetings(std::nullopt, {}, 200);
                auto hits = store->search_meetings("reuniao", 5);
                if (!page || !hits || page->items.size() < seen) ++failures;
                if (page) seen = page->items.size();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store->list_meetings(std::nullopt, {}, 200).value().items.size(), 100u);
}

// The write-ahead log is copied back into the database file beside the writer, on the
// store's own checkpointing thread: writes go on while a read keeps an old state open, and
// once it ends the pages reach the file without a close and without another big write.
TEST(Readers, TheLogReachesTheDatabaseFileBesideTheWriter) {
    auto store = *Store::open_temporary();
    const auto file = store->file();
    const auto size_at_start = std::filesystem::file_size(file);
    HeldRead reader(*store);
    const std::string value(64 * 1024, 'x');
    for (int i = 0; i < 80; ++i) ASSERT_TRUE(store->set_setting("grande-" + std::to_string(i), value)); // ~1300 pages
    reader.release();
    EXPECT_EQ(reader.counts().value(), (std::pair<std::int64_t, std::int64_t>{0, 0}));

    ASSERT_TRUE(store->set_setting("pequena", "1"));
    const auto deadline = std::chrono::steady_clock::now() + zel::test::hang_limit(20s);
    while (std::filesystem::file_size(file) <= size_at_start + value.size() * 40 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(std::filesystem::file_size(file), size_at_start + value.size() * 40);
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM settings"), 81);
}

} // namespace
} // namespace zel::storage::testing
