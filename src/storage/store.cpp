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
// The GNU build id of the running program, in hex; empty when it has none.
std::string id_do_programa() {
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
constexpr std::string_view MARCA =
    "CREATE TABLE IF NOT EXISTS schema_check (program TEXT NOT NULL, schema_version INTEGER NOT NULL);";

// Whether this very program ran the whole sequence last and nothing changed the schema
// since: every program that opens the file and runs the sequence (this one's other builds
// and older versions alike) drops and makes its triggers again, which moves the counter,
// and so does an outside tool that changes the schema.
bool ja_preparado(Conn& c, const std::string& programa) {
    if (programa.empty() || !c.exists("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_check'"))
        return false;
    auto st = c.prepare("SELECT program, schema_version FROM schema_check");
    if (!st.step() || st.type(0) != SQLITE_TEXT || st.type(1) != SQLITE_INTEGER) return false;
    return st.text_view(0) == programa && st.int64(1) == c.query_int("PRAGMA schema_version");
}

void marcar(Conn& c, const std::string& programa) {
    c.exec(MARCA);
    c.exec("DELETE FROM schema_check;");
    // Read inside the transaction: the counter as this commit leaves it.
    c.run("INSERT INTO schema_check (program, schema_version) VALUES (?1, ?2)", programa,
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
void sequencia_de_abertura(Conn& c, const std::string& programa) {
    c.exec("PRAGMA synchronous = FULL;");
    if (ja_preparado(c, programa)) {
        c.exec("PRAGMA journal_mode = WAL;");
        return;
    }
    // A file with nothing in it yet: every table is made here, empty, by this program.
    const bool novo = !c.exists("SELECT 1 FROM sqlite_master");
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
        if (novo) {
            // Nothing to clean or to index again: the index was just made over empty tables.
            c.exec("PRAGMA user_version = " + std::to_string(VERSAO_DO_ESQUEMA));
        } else {
            limpar_orfaos(c); // 16
            reindexar_busca(c);
        }
        // The planner's statistics live in `sqlite_stat1`, which `PRAGMA optimize` fills when a
        // connection closes; the table is made here, empty, so that it is part of every schema
        // from the first open on rather than appearing later.
        if (!c.exists("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")) c.exec("ANALYZE sqlite_schema;");
        marcar(c, programa);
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
        sequencia_de_abertura(*connections->writer, id_do_programa());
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
