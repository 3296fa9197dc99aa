#pragma once
// Generated stores for the growth benchmarks, cached between runs.
//
// A meeting store of N meetings holds N meetings with 10 transcript segments each, their
// projects, groups and types mirrored, and a few filter values with few or no meetings; a
// document store of N documents holds N notebook notes and N chat messages. Texts are
// Portuguese words with accents and mixed case, some very common, most rare; and at every
// size the word `RARE_WORD` stands in exactly five meetings (title and notes), five notes and
// five chat messages, spread over the store, so a rare word always has a few hits.
//
// Generating the large sizes takes minutes, so every store is written once into
// ZEL_BENCH_DATA (default: build/<preset>/bench-data) and reopened by later runs; delete a
// directory to generate it again. The sizes of 1M run only with ZEL_BENCH_LARGE=1.
#include "storage/schema.hpp"
#include "storage/reader_connection.hpp"
#include "storage/store.hpp"
#include "support/build_paths.hpp"

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace zel::bench {

namespace fs = std::filesystem;

inline bool large_sizes() {
    const char* v = std::getenv("ZEL_BENCH_LARGE");
    return v && *v && *v != '0';
}

// The growth series: 10k and 100k, and 1M with ZEL_BENCH_LARGE=1.
inline std::vector<int> sizes() {
    std::vector<int> out = {10'000, 100'000};
    if (large_sizes()) out.push_back(1'000'000);
    return out;
}

inline fs::path data_dir() {
    if (const char* v = std::getenv("ZEL_BENCH_DATA"); v && *v) return v;
    return test::build_path("bench-data");
}

// A plain connection for generating rows and for the bare statements the benchmarks
// compare the store with. The store's SQL functions are registered on it.
class RawConnection {
public:
    // A plain read-write connection, or (`as_reader`) one opened and set as the store opens its
    // readers: the baseline of a read then differs from the store only in the store's own work.
    enum class Kind { plain, as_reader };

    explicit RawConnection(const fs::path& file, Kind kind = Kind::plain) {
        if (kind == Kind::as_reader) {
            db_ = storage::open_as_reader(file);
            if (db_ == nullptr) fail("open");
            conn_ = std::make_unique<storage::Conn>(db_);
            return;
        }
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail("open");
        sqlite3_busy_timeout(db_, 5000);
        conn_ = std::make_unique<storage::Conn>(db_);
        storage::register_sql_functions(*conn_);
    }
    ~RawConnection() {
        conn_.reset();
        sqlite3_close_v2(db_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    storage::Conn& conn() { return *conn_; }
    sqlite3* handle() { return db_; }

    [[noreturn]] void fail(const char* what) {
        std::fprintf(stderr, "bench: %s: %s\n", what, db_ ? sqlite3_errmsg(db_) : "?");
        std::abort();
    }

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<storage::Conn> conn_;
};

// ---- texts --------------------------------------------------------------------------------------

inline const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> out = {
            "de",        "orçamento", "Reunião",   "cliente",   "projeto",    "prazo",     "entrega",  "equipe",
            "contrato",  "proposta",  "revisão",   "AÇÃO",      "decisão",    "risco",     "custo",    "qualidade",
            "escopo",    "plano",     "meta",      "próximo",   "passo",      "semana",    "mês",      "relatório",
            "análise",   "dados",     "sistema",   "teste",     "versão",     "cronograma", "validar", "aprovar",
            "enviar",    "ajuste",    "pendência", "diretoria", "comitê",     "fornecedor", "pagamento", "fatura",
            "suporte",   "licença",   "servidor",  "migração",  "integração", "segurança", "Gestão",   "síntese",
        };
        for (int i = 0; i < 5000; ++i) out.push_back("termo" + std::to_string(i));
        return out;
    }();
    return words;
}

// Words drawn with a skew: the first ones are very common, the long tail is rare.
class Writer {
public:
    explicit Writer(std::uint64_t seed) : rng_(seed) {}
    std::string words(int n) {
        const auto& v = vocabulary();
        std::string out;
        for (int i = 0; i < n; ++i) {
            if (i) out += ' ';
            out += v[static_cast<std::size_t>(skew_(rng_)) % v.size()];
        }
        return out;
    }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

private:
    std::mt19937_64 rng_;
    std::geometric_distribution<int> skew_{0.06};
};

// A word only the planted rows hold (folded, no other word starts with it).
inline constexpr const char* RARE_WORD = "zircônio";

// ---- generation ---------------------------------------------------------------------------------

// Rows go in with the triggers of the two big tables set aside, in one transaction; then
// the transcript index is rebuilt once (and merged, as the store merges a bulk fill), the
// document index and every index an upgrade fills are left to the next open (the version
// number is put back to the first one), and that open restores the triggers.
inline void set_triggers_aside(storage::Conn& c, const std::vector<std::string>& tables) {
    std::vector<std::string> names;
    for (const auto& table : tables) {
        auto st = c.query("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?1", table);
        while (st.step()) names.push_back(st.text(0));
    }
    for (const auto& n : names) c.exec("DROP TRIGGER " + n);
}

inline void finish_generation(const fs::path& tmp, const fs::path& dir) {
    {
        RawConnection raw(tmp / "zel.db");
        raw.conn().exec("PRAGMA user_version = 1;");
    }
    {
        auto store = storage::Store::open(tmp); // triggers back, the indexes filled
        if (!store) std::abort();
    }
    std::ofstream(tmp / "ready") << "ok\n";
    fs::rename(tmp, dir);
}

inline void generate_meetings(const fs::path& tmp, int meetings) {
    { auto store = storage::Store::open(tmp); if (!store) std::abort(); }
    RawConnection raw(tmp / "zel.db");
    auto& c = raw.conn();
    c.exec("PRAGMA synchronous = OFF;");
    set_triggers_aside(c, {"meetings", "transcript_segments"});
    c.exec("DROP TABLE busca_documentos; DELETE FROM busca_ids;");
    c.exec("BEGIN");
    // Mirrors: 200 projects, 500 groups (the first 50 general), 30 types, plus filter values
    // with few meetings ("p-few", "g-few", "t-few") or none ("g-none").
    c.exec("INSERT INTO clients (id, name, active) VALUES ('c1', 'Cliente', 1);");
    for (int p = 0; p < 200; ++p) {
        c.run("INSERT INTO projects (id, client_id, title, done) VALUES (?1, 'c1', ?2, 0)", "p" + std::to_string(p),
              "Projeto " + std::to_string(p));
    }
    c.run("INSERT INTO projects (id, client_id, title, done) VALUES ('p-few', 'c1', 'Poucas', 0)");
    for (int g = 0; g < 500; ++g) {
        std::optional<std::string> project;
        if (g >= 50) project = "p" + std::to_string(g % 200);
        c.run("INSERT INTO meeting_groups (id, project_id, name) VALUES (?1, ?2, ?3)", "g" + std::to_string(g), project,
              "Grupo " + std::to_string(g));
    }
    c.run("INSERT INTO meeting_groups (id, project_id, name) VALUES ('g-few', 'p1', 'Poucas'), ('g-none', 'p1', 'Nenhuma')");
    for (int t = 0; t < 30; ++t) {
        c.run("INSERT INTO meeting_types (id, name) VALUES (?1, ?2)", "t" + std::to_string(t), "Tipo " + std::to_string(t));
    }
    c.run("INSERT INTO meeting_types (id, name) VALUES ('t-few', 'Poucas')");

    Writer w(42);
    auto meeting = c.prepare("INSERT INTO meetings (id, title, started_at_ms, notes, shared_notes, project_id,"
                             " group_id, meeting_type_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    auto segment = c.prepare("INSERT INTO transcript_segments (meeting_id, source, at_ms, text) VALUES (?1, ?2, ?3, ?4)");
    const int spread = std::max(1, meetings / 5); // where the few-hit values sit
    for (int i = 0; i < meetings; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "m%07d", i);
        std::optional<std::string> project, group, type;
        if (i % 5 != 0) project = "p" + std::to_string(i % 200);
        if (i % 3 == 0) group = "g" + std::to_string(50 + i % 450);
        else if (i % 17 == 0) group = "g" + std::to_string(i % 50);
        type = "t" + std::to_string(i % 30);
        if (i % spread == 7) {
            project = "p-few";
            group = "g-few";
            type = "t-few";
        }
        meeting.reset().bind_all(id, "Reunião " + w.words(2), std::int64_t{1'600'000'000'000} + std::int64_t{i / 3} * 60'000,
                                 w.words(30), i % 7 == 0 ? w.words(15) : std::string(), project, group, type);
        meeting.run();
        for (int k = 0; k < 10; ++k) {
            segment.reset().bind_all(id, k % 2 ? "me" : "them", std::int64_t{k} * 5000, w.words(12));
            segment.run();
        }
    }
    c.exec("INSERT INTO busca_transcricao (busca_transcricao) VALUES ('rebuild');"
           "INSERT INTO busca_transcricao (busca_transcricao) VALUES ('optimize');");
    c.exec("COMMIT");
}

inline void generate_documents(const fs::path& tmp, int documents) {
    { auto store = storage::Store::open(tmp); if (!store) std::abort(); }
    RawConnection raw(tmp / "zel.db");
    auto& c = raw.conn();
    c.exec("PRAGMA synchronous = OFF;");
    set_triggers_aside(c, {"notebook_notes", "chat_messages"});
    c.exec("DROP TABLE busca_documentos; DELETE FROM busca_ids;");
    c.exec("BEGIN");
    Writer w(7);
    auto note = c.prepare("INSERT INTO notebook_notes (id, folder_id, title, body, created_at_ms, updated_at_ms)"
                          " VALUES (?1, NULL, ?2, ?3, ?4, ?4)");
    for (int i = 0; i < documents; ++i) {
        note.reset().bind_all("nota-" + std::to_string(i), w.words(3), w.words(40), std::int64_t{i});
        note.run();
    }
    const int chats = std::max(1, documents / 50);
    auto chat = c.prepare("INSERT INTO chats (id, folder_id, title, created_at_ms, updated_at_ms) VALUES (?1, NULL, '', 0, 0)");
    for (int i = 0; i < chats; ++i) {
        chat.reset().bind_all("chat-" + std::to_string(i));
        chat.run();
    }
    auto msg = c.prepare("INSERT INTO chat_messages (chat_id, role, text, at_ms) VALUES (?1, ?2, ?3, ?4)");
    for (int i = 0; i < documents; ++i) {
        msg.reset().bind_all("chat-" + std::to_string(i % chats), i % 2 ? "assistant" : "user", w.words(25),
                             std::int64_t{i});
        msg.run();
    }
    c.exec("COMMIT");
}

// The rare word into five rows of each kind, through the store so its indexes follow (a
// store generated before the word existed gets it on its next use).
inline void plant_rare_word(const fs::path& dir, const std::string& kind, int size) {
    if (fs::exists(dir / "planted")) return;
    auto store = storage::Store::open(dir);
    if (!store) std::abort();
    const int step = std::max(1, size / 5);
    auto planted = (*store)->transaction([&](storage::Conn& c) {
        for (int k = 0; k < 5; ++k) {
            const int i = k * step + 3;
            if (kind == "meetings") {
                char id[16];
                std::snprintf(id, sizeof id, "m%07d", i);
                c.run("UPDATE meetings SET title = title || ' ' || ?2, notes = notes || ' ' || ?2 WHERE id = ?1", id,
                      RARE_WORD);
            } else {
                c.run("UPDATE notebook_notes SET body = body || ' ' || ?2 WHERE id = ?1", "nota-" + std::to_string(i),
                      RARE_WORD);
                c.run("INSERT INTO chat_messages (chat_id, role, text, at_ms) VALUES (?1, 'user', ?2, ?3)",
                      "chat-" + std::to_string(k), std::string("falamos do ") + RARE_WORD, std::int64_t{size + k});
            }
        }
    });
    if (!planted) std::abort();
    std::ofstream(dir / "planted") << "ok\n";
}

// The directory of the generated store of that kind and size, generated on first use.
inline fs::path generated(const std::string& kind, int size) {
    static std::mutex m;
    std::lock_guard lock(m);
    const fs::path dir = data_dir() / (kind + "-" + std::to_string(size));
    if (fs::exists(dir / "ready")) {
        plant_rare_word(dir, kind, size);
        return dir;
    }
    fs::create_directories(data_dir());
    const fs::path tmp = data_dir() / (kind + "-" + std::to_string(size) + ".tmp");
    fs::remove_all(tmp);
    std::fprintf(stderr, "bench: generating %s (%d) in %s\n", kind.c_str(), size, dir.c_str());
    if (kind == "meetings") generate_meetings(tmp, size);
    else generate_documents(tmp, size);
    finish_generation(tmp, dir);
    plant_rare_word(dir, kind, size);
    return dir;
}

// One open store per generated database for the whole run.
inline std::shared_ptr<storage::Store> shared_store(const std::string& kind, int size) {
    static std::mutex m;
    static std::map<std::string, std::shared_ptr<storage::Store>> stores;
    const auto dir = generated(kind, size);
    std::lock_guard lock(m);
    auto& s = stores[dir.string()];
    if (!s) {
        auto store = storage::Store::open(dir);
        if (!store) std::abort();
        s = *store;
    }
    return s;
}

inline storage::Store& opened(const std::string& kind, int size) { return *shared_store(kind, size); }

} // namespace zel::bench
