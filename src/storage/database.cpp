// The writer connection, the reader pool beside it, and the settings every connection
// gets.
#include "storage/database.hpp"
#include "storage/reader_connection.hpp"

#include "lib/clock.hpp"

#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/connections.hpp"
#include "storage/schema.hpp"

#include <sqlite3.h>

#include <thread>

namespace zel::storage {

namespace fs = std::filesystem;

namespace detail {

namespace {

// "Search::search_meetings" out of the compiler's full name of the function.
std::string operation_name(std::string_view function) {
    std::string name(function);
    for (std::string_view anonymous : {"(anonymous namespace)", "{anonymous}"}) {
        for (auto at = name.find(anonymous); at != std::string::npos; at = name.find(anonymous)) {
            name.replace(at, anonymous.size(), "anon");
        }
    }
    name = name.substr(0, name.find('('));
    if (const auto space = name.rfind(' '); space != std::string::npos) name.erase(0, space + 1);
    for (std::string_view prefix : {"zel::storage::", "zel::"}) {
        if (name.starts_with(prefix)) {
            name.erase(0, prefix.size());
            break;
        }
    }
    return name;
}

} // namespace

void recover_after_failure(Conn& conn, const std::exception_ptr& error, const boost::source_location& where) noexcept {
    try {
        try {
            std::rethrow_exception(error);
        } catch (const SqliteError& e) {
            // The statement's name and the code; the message may quote the data, so it stays out.
            log::warn("storage", "operação do banco falhou",
                      {{"op", operation_name(where.function_name())},
                       {"statement", e.statement()},
                       {"sqlite", e.code()},
                       {"sqlite_error", e.code() == 0 ? "linha ilegível" : sqlite3_errstr(e.code())}});
        } catch (const std::exception& e) {
            log::warn("storage", "operação do banco interrompida por exceção",
                      {{"op", operation_name(where.function_name())}, {"error", e.what()}});
        } catch (...) {
            log::warn("storage", "operação do banco interrompida por exceção",
                      {{"op", operation_name(where.function_name())}, {"error", "desconhecida"}});
        }
    } catch (...) {
        // Logging must not keep the connection from its rollback.
    }
    if (conn.in_transaction()) {
        sqlite3_exec(conn.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

} // namespace detail

namespace {

// Page cache per connection (negative: KiB). The writer keeps the pages that inserts into
// the large indexes touch; a reader needs less, and the operating system caches the file.
constexpr const char* WRITER_CACHE = "PRAGMA cache_size = -8192;";
constexpr const char* READER_CACHE = "PRAGMA cache_size = -4096;";

// What every connection gets, writer and readers alike.
void common_settings(sqlite3* db) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    Conn c(db);
    c.exec("PRAGMA recursive_triggers = OFF;"); // Debian's SQLite turns it on by default
    register_sql_functions(c);
}

// Lets SQLite gather the statistics its planner lacks, bounded so that closing stays quick.
void optimize_before_close(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA query_only = OFF; PRAGMA analysis_limit = 400; PRAGMA optimize;", nullptr, nullptr,
                 nullptr);
}

// Write-ahead log pages after which a commit asks for a checkpoint (SQLite's own default).
constexpr int CHECKPOINT_PAGES = 1000;

} // namespace

sqlite3* open_as_reader(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    try {
        common_settings(db);
        Conn c(db);
        c.exec(READER_CACHE);
        c.exec("PRAGMA query_only = ON;");
    } catch (...) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// ---------------------------------------------------------------- Checkpointer

// Copies the write-ahead log back into the database file on a thread and a connection of
// its own. SQLite would otherwise do it inside the commit that crosses the threshold, and
// while reads keep old snapshots open the log cannot start over, so that every later commit
// tries again: the writer then copies pages and waits for the disk twice in the middle of a
// recording's inserts. A passive checkpoint never waits for readers or the writer; what it
// cannot copy yet is copied on a later request.
class Database::Connections::Checkpointer {
public:
    explicit Checkpointer(fs::path file) : file_(std::move(file)) {}
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;
    ~Checkpointer() { stop(); }

    // Asks for a checkpoint without waiting for it; false when this thread cannot do it
    // (stopped, or its connection did not open), and the caller checkpoints itself.
    bool request() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || failed_) return false;
            pending_ = true;
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        wake_.notify_one();
        return true;
    }

    // Called by SQLite after each commit of the writer with the pages the log holds.
    static int after_commit(void* arg, sqlite3* db, const char* schema, int pages) {
        if (pages < CHECKPOINT_PAGES) return SQLITE_OK;
        if (!static_cast<Checkpointer*>(arg)->request())
            sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            std::lock_guard lock(mutex_);
            failed_ = true;
            return;
        }
        // A connection finds the log with its first read; until then a checkpoint does nothing.
        sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_ || stopped_; });
            if (stopped_) break;
            pending_ = false;
            lock.unlock();
            sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
        }
        lock.unlock();
        sqlite3_close_v2(db);
    }

    fs::path file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool stopped_ = false;
    bool failed_ = false;
    std::thread thread_;
};

// ---------------------------------------------------------------- Connections

Database::Connections::~Connections() {
    if (checkpointer) checkpointer->stop();
    for (auto& r : readers) {
        if (!r.db) continue;
        optimize_before_close(r.db);
        r.conn.reset();
        sqlite3_close_v2(r.db);
    }
    if (writer_db) {
        optimize_before_close(writer_db);
        writer.reset();
        sqlite3_close_v2(writer_db);
    }
    if (!temp_dir.empty()) {
        std::error_code ec;
        fs::remove_all(temp_dir, ec);
    }
}

std::unique_ptr<Database::Connections> Database::Connections::open_writer(const std::string& name, fs::path file,
                                                                          fs::path temp_dir) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    auto out = std::make_unique<Connections>();
    out->writer_db = db;
    out->writer = std::make_unique<Conn>(db);
    out->file = std::move(file);
    out->temp_dir = std::move(temp_dir);
    try {
        common_settings(db);
        out->writer->exec(WRITER_CACHE);
        // After a checkpoint the write-ahead log file is cut back to this size.
        out->writer->exec("PRAGMA journal_size_limit = 67108864;");
        // Checkpoints run beside the writer (this replaces SQLite's automatic ones).
        if (!out->file.empty()) {
            out->checkpointer = std::make_unique<Checkpointer>(out->file);
            sqlite3_wal_hook(db, &Checkpointer::after_commit, out->checkpointer.get());
        }
    } catch (...) {
        out->temp_dir.clear(); // the caller removes it
        return nullptr;
    }
    return out;
}

void Database::Connections::close_untouched() {
    writer.reset();
    if (writer_db) sqlite3_close_v2(writer_db);
    writer_db = nullptr;
}

Database::Connections::Reader* Database::Connections::open_reader() {
    sqlite3* db = open_as_reader(file);
    if (db == nullptr) return nullptr;
    auto& r = readers.emplace_back();
    r.db = db;
    r.conn = std::make_unique<Conn>(db);
    return &r;
}

// ---------------------------------------------------------------- Database

Database::~Database() = default;

void Database::attach(std::unique_ptr<Connections> connections, std::shared_ptr<const lib::Clock> clock) {
    connections_ = std::move(connections);
    clock_ = clock ? std::move(clock) : std::make_shared<lib::SystemClock>();
}

std::int64_t Database::now_ms() const { return std::max<std::int64_t>(0, clock_->now_ms()); }

const fs::path& Database::file() const { return connections_->file; }

Database::Lease::~Lease() {
    if (!owner_) return;
    if (slot_ < 0) {
        owner_->writer_mutex.unlock();
        return;
    }
    {
        std::lock_guard lock(owner_->pool_mutex);
        owner_->readers[static_cast<std::size_t>(slot_)].busy = false;
    }
    owner_->pool_ready.notify_one();
}

// A store operation on a thread that must never wait is said once per operation, so that the
// log names every such call.
void Database::note_async_thread(const boost::source_location& where) {
    if (!lib::Runtime::on_async_thread()) return;
    auto name = detail::operation_name(where.function_name());
    {
        std::lock_guard lock(connections_->async_mutex);
        if (!connections_->async_operations.insert(name).second) return;
    }
    log::warn("storage", "operação do banco numa linha assíncrona", {{"op", name}});
}

Database::Lease Database::writer(const boost::source_location& where) {
    note_async_thread(where);
    connections_->writer_mutex.lock();
    return Lease(connections_.get(), connections_->writer.get(), -1);
}

Database::Lease Database::reader(const boost::source_location& where) {
    auto& c = *connections_;
    if (c.file.empty()) return writer(where); // an in-memory database has only its one connection
    note_async_thread(where);
    std::unique_lock lock(c.pool_mutex);
    for (;;) {
        for (std::size_t i = 0; i < c.readers.size(); ++i) {
            if (!c.readers[i].busy) {
                c.readers[i].busy = true;
                return Lease(&c, c.readers[i].conn.get(), static_cast<int>(i));
            }
        }
        if (c.readers.size() < Connections::MAX_READERS) {
            if (auto* r = c.open_reader()) {
                r->busy = true;
                return Lease(&c, r->conn.get(), static_cast<int>(c.readers.size() - 1));
            }
            if (c.readers.empty()) {
                // No reader could be opened at all: reads share the writer.
                lock.unlock();
                return writer(where);
            }
        }
        c.pool_ready.wait(lock);
    }
}

} // namespace zel::storage
