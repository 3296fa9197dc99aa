// Opening the store: the directory and file, the connection settings and the open
// sequence that creates or upgrades the schema in place on every start.
#include "storage/store.hpp"

#include "storage/connections.hpp"
#include "storage/meeting_index.hpp"
#include "storage/schema.hpp"

#include <sqlite3.h>

#include <cerrno>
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
bool preparar_diretorio(const fs::path& dir) {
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
bool preparar_arquivo(const fs::path& file) {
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
// Everything that writes runs in one transaction: a failure (a malformed table of a
// database from elsewhere) or a kill in the middle leaves the file exactly as it was,
// never with triggers dropped and not yet recreated; and one commit waits for the disk
// once, not after each of dozens of schema statements. The journal mode cannot change
// inside a transaction, so the file turns to WAL only after the commit.
void sequencia_de_abertura(Conn& c) {
    c.exec("PRAGMA synchronous = FULL;");
    {
        Transaction tx(c);
        apagar_gatilhos_antigos(c);  // 4
        criar_esquema_principal(c);  // 5
        migrar_colunas(c);           // 6
        refazer_grupos(c);           // 7
        {                            // 8
            Transaction labels(c);
            migrar_rotulos(c);
            labels.commit();
        }
        anotacoes::criar_tabelas(c);         // 9
        conversas::criar_tabelas(c);         // 10
        lousas::criar_tabelas(c);            // 11
        pastas_dos_boards::criar_tabelas(c); // 12
        plugin_dados::criar_tabela(c);       // 13
        plugin_notas::criar_tabelas(c);      // 14
        busca::preparar_indice(c);           // 15
        meeting_index::create(c);
        limpar_orfaos(c);                    // 16
        reindexar_busca(c);
        // The planner's statistics live in `sqlite_stat1`, which `PRAGMA optimize` fills when a
        // connection closes; the table is made here, empty, so that it is part of every schema
        // from the first open on rather than appearing later.
        if (!c.exists("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")) c.exec("ANALYZE sqlite_schema;");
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
        if (version && *version > VERSAO_DO_ESQUEMA) {
            connections->temp_dir.clear(); // the caller removes it
            connections->close_untouched();
            return StorageError::TooNew;
        }
        sequencia_de_abertura(*connections->writer);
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
    if (!preparar_diretorio(absolute)) return StorageError::Open;
    fs::path file = absolute / "zel.db";
    if (!preparar_arquivo(file)) return StorageError::Open;
    // An absolute path never starts with "file:", so SQLite does not read it as a URI.
    return open_file(file.string(), file, {}, std::move(clock));
}

Result<std::shared_ptr<Store>> Store::open_temporary(std::shared_ptr<const lib::Clock> clock) {
    std::string pattern = (fs::temp_directory_path() / "zel-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return StorageError::Open;
    fs::path dir(pattern);
    fs::path file = dir / "zel.db";
    if (!preparar_arquivo(file)) {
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
