// Opening the store: the directory and file, the connection settings and the open
// sequence that creates or upgrades the schema in place on every start.
#include "storage/store.hpp"

#include "storage/connections.hpp"
#include "storage/meeting_index.hpp"
#include "storage/schema.hpp"

#include <elf.h>
#include <link.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zel::storage {

namespace fs = std::filesystem;

namespace {

// Creates the directory and its missing parents private (0700). An existing data
// directory of ours is tightened to 0700 as well.
bool prepare_directory(const fs::path& dir) {
    std::error_code ec;
    fs::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (partial.empty() || fs::is_directory(partial, ec)) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (!fs::is_directory(dir, ec)) return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0) {
        ::chmod(dir.c_str(), 0700);
    }
    return true;
}

// Creates the database file private (0600) before SQLite opens it; SQLite gives its
// write-ahead log and shared-memory files the same mode.
bool prepare_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0) {
        ::fchmod(fd, 0600);
    }
    ::close(fd);
    return true;
}

// Steps 4 to 16 of the open sequence (the connection has its settings and the SQL
// functions, step 3, from `Connections::open_writer`). Throws on the first failure.
//
// The GNU build id of the running program, in hex; empty when it has none.
std::string program_build_id() {
    std::string out;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto& id = *static_cast<std::string*>(data);
            for (int k = 0; k < info->dlpi_phnum; ++k) {
                const auto& ph = info->dlpi_phdr[k];
                if (ph.p_type != PT_NOTE) continue;
                auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
                const auto* end = p + ph.p_memsz;
                while (p + sizeof(ElfW(Nhdr)) <= end) {
                    const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
                    const auto* name = p + sizeof(ElfW(Nhdr));
                    const auto* desc = name + ((note->n_namesz + 3) & ~3u);
                    if (desc + note->n_descsz > end) break;
                    if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                        static const char* hex = "0123456789abcdef";
                        for (std::size_t i = 0; i < note->n_descsz; ++i) {
                            id += hex[desc[i] >> 4];
                            id += hex[desc[i] & 15];
                        }
                        return 1;
                    }
                    p = desc + ((note->n_descsz + 3) & ~3u);
                }
            }
            return 1; // the first object is the program itself
        },
        &out);
    return out;
}

// Which program last ran the whole open sequence on the file, and the schema's change
// counter (`PRAGMA schema_version`, which every change of the schema moves) as it left it.
constexpr std::string_view SCHEMA_CHECK_TABLE =
    "CREATE TABLE IF NOT EXISTS schema_check (program TEXT NOT NULL, schema_version INTEGER NOT NULL);";

// Whether this very program ran the whole sequence last and nothing changed the schema
// since: every program that opens the file and runs the sequence (this one's other builds
// and older versions alike) drops and makes its triggers again, which moves the counter,
// and so does an outside tool that changes the schema.
bool already_prepared(Conn& c, const std::string& program) {
    if (program.empty() || !c.exists("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_check'"))
        return false;
    auto st = c.prepare("SELECT program, schema_version FROM schema_check");
    if (!st.step() || st.type(0) != SQLITE_TEXT || st.type(1) != SQLITE_INTEGER) return false;
    return st.text_view(0) == program && st.int64(1) == c.query_int("PRAGMA schema_version");
}

void record_schema_check(Conn& c, const std::string& program) {
    c.exec(SCHEMA_CHECK_TABLE);
    c.exec("DELETE FROM schema_check;");
    // Read inside the transaction: the counter as this commit leaves it.
    c.run("INSERT INTO schema_check (program, schema_version) VALUES (?1, ?2)", program,
          c.query_int("PRAGMA schema_version").value_or(0));
}

// Everything that writes runs in one transaction: a failure (a malformed table of a
// database from elsewhere) or a kill in the middle leaves the file exactly as it was,
// never with triggers dropped and not yet recreated; and one commit waits for the disk
// once, not after each of dozens of schema statements. The journal mode cannot change
// inside a transaction, so the file turns to WAL only after the commit.
//
// A usual start runs none of it: when this same program ran the whole sequence last and
// the schema has not changed since, there is nothing for it to create, upgrade or mend, so
// the start neither parses dozens of schema statements again nor writes and waits for a
// disk sync (on a busy disk a sync can take tenths of a second).
void open_sequence(Conn& c, const std::string& program) {
    c.exec("PRAGMA synchronous = FULL;");
    if (already_prepared(c, program)) {
        c.exec("PRAGMA journal_mode = WAL;");
        return;
    }
    // A file with nothing in it yet: every table is made here, empty, by this program.
    const bool fresh = !c.exists("SELECT 1 FROM sqlite_master");
    {
        Transaction tx(c);
        drop_old_triggers(c);  // 4
        create_core_schema(c);  // 5
        migrate_columns(c);           // 6
        rebuild_groups_table(c);           // 7
        {                            // 8
            Transaction labels(c);
            migrate_speaker_labels(c);
            labels.commit();
        }
        create_notebook_tables(c);         // 9
        create_chat_tables(c);         // 10
        create_board_tables(c);            // 11
        create_board_folder_tables(c); // 12
        create_plugin_data_table(c);       // 13
        create_plugin_note_tables(c);      // 14
        fulltext::prepare_index(c);           // 15
        meeting_index::create(c);
        if (fresh) {
            // Nothing to clean or to index again: the index was just made over empty tables.
            c.exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
        } else {
            delete_orphans(c); // 16
            reindex_search(c);
        }
        // The planner's statistics live in `sqlite_stat1`, which `PRAGMA optimize` fills when a
        // connection closes; the table is made here, empty, so that it is part of every schema
        // from the first open on rather than appearing later.
        if (!c.exists("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")) c.exec("ANALYZE sqlite_schema;");
        record_schema_check(c, program);
        tx.commit();
    }
    c.exec("PRAGMA journal_mode = WAL;");
}

} // namespace

Store::~Store() = default;

Result<std::shared_ptr<Store>> Store::open_file(const std::string& name, fs::path file, fs::path temp_dir,
                                                std::shared_ptr<const lib::Clock> clock) {
    auto connections = Connections::open_writer(name, std::move(file), std::move(temp_dir));
    if (!connections) return StorageError::Open;
    try {
        // A database written by a newer version of the program is refused before anything
        // is written to it: this version cannot know what its upgrades changed.
        auto version = connections->writer->query_int("PRAGMA user_version");
        if (version && *version > SCHEMA_VERSION) {
            connections->temp_dir.clear(); // the caller removes it
            connections->close_untouched();
            return StorageError::TooNew;
        }
        open_sequence(*connections->writer, program_build_id());
    } catch (...) {
        // Closing the connection rolls back a transaction left open.
        connections->temp_dir.clear(); // the caller removes it
        connections->close_untouched();
        return StorageError::Open;
    }
    std::shared_ptr<Store> store(new Store());
    store->attach(std::move(connections), std::move(clock));
    return store;
}

Result<std::shared_ptr<Store>> Store::open(const fs::path& dir, std::shared_ptr<const lib::Clock> clock) {
    std::error_code ec;
    fs::path absolute = fs::absolute(dir, ec);
    if (ec || dir.empty()) return StorageError::Open;
    if (!prepare_directory(absolute)) return StorageError::Open;
    fs::path file = absolute / "zel.db";
    if (!prepare_file(file)) return StorageError::Open;
    // An absolute path never starts with "file:", so SQLite does not read it as a URI.
    return open_file(file.string(), file, {}, std::move(clock));
}

Result<std::shared_ptr<Store>> Store::open_temporary(std::shared_ptr<const lib::Clock> clock) {
    std::string pattern = (fs::temp_directory_path() / "zel-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return StorageError::Open;
    fs::path dir(pattern);
    fs::path file = dir / "zel.db";
    if (!prepare_file(file)) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        return StorageError::Open;
    }
    auto store = open_file(file.string(), file, dir, std::move(clock));
    if (!store) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return store;
}

Result<std::shared_ptr<Store>> Store::open_in_memory(std::shared_ptr<const lib::Clock> clock) {
    return open_file(":memory:", {}, {}, std::move(clock));
}

} // namespace zel::storage
