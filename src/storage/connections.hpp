#pragma once
// The connections a `Database` holds. Internal to src/storage (opening and the pool).
#include "storage/database.hpp"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace zel::storage {

struct Database::Connections {
    // At most this many reader connections are opened, on demand; a read that finds them
    // all busy waits for one.
    static constexpr std::size_t MAX_READERS = Database::max_readers;

    struct Reader {
        sqlite3* db = nullptr;
        std::unique_ptr<Conn> conn;
        bool busy = false;
    };

    // Opens (or creates) the database with the writer's flags and the settings of every
    // connection; none when it cannot be opened.
    static std::unique_ptr<Connections> open_writer(const std::string& name, std::filesystem::path file,
                                                    std::filesystem::path temp_dir);
    // Opens one more reader (under `pool_mutex`); none when it cannot be opened.
    Reader* open_reader();
    // Closes the writer without the statistics pass of a normal close (`PRAGMA optimize`
    // may write): a database refused while opening is left as it was.
    void close_untouched();

    Connections() = default;
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;
    ~Connections();

    sqlite3* writer_db = nullptr;
    std::unique_ptr<Conn> writer;
    std::mutex writer_mutex;

    std::filesystem::path file;     // empty for an in-memory database, which has no readers
    std::filesystem::path temp_dir; // removed with the connections (temporary stores)

    // Checkpoints of the write-ahead log, away from the writer's commits (made on demand).
    class Checkpointer;
    std::unique_ptr<Checkpointer> checkpointer;

    std::mutex pool_mutex;
    std::condition_variable pool_ready;
    std::vector<Reader> readers;

    // Operations already logged as called on an asynchronous thread (each is said once).
    std::mutex async_mutex;
    std::set<std::string> async_operations;
};

} // namespace zel::storage
