// Store benchmarks: opening an existing database, and a full-text query over a large
// generated store (100k meetings, 1M transcript segments) through the store next to the
// same statement run on a bare SQLite connection.
//
// The large database is generated once into $TMPDIR/zel-bench-store-v1 and reused by
// later runs (delete the directory to regenerate).
#include "storage/store.hpp"
#include "storage/texto.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace zel::storage;

namespace {

constexpr int MEETINGS = 100'000;
constexpr int SEGMENTS = 1'000'000;

constexpr std::array<const char*, 48> WORDS = {
    "reunião", "orçamento", "projeto", "cliente", "prazo",     "entrega",  "equipe",   "contrato", "proposta",
    "revisão", "ação",      "decisão", "risco",   "custo",     "qualidade", "escopo",  "plano",    "meta",
    "próximo", "passo",     "semana",  "mês",     "relatório", "análise",  "dados",    "sistema",  "teste",
    "versão",  "cronograma", "reunir", "validar", "aprovar",   "enviar",   "receber",  "ajuste",   "pendência",
    "diretoria", "comitê",  "fornecedor", "pagamento", "fatura", "suporte", "treinamento", "licença", "servidor",
    "migração", "integração", "segurança",
};

std::string sentence(std::mt19937& rng, int words) {
    std::uniform_int_distribution<std::size_t> pick(0, WORDS.size() - 1);
    std::string s;
    for (int i = 0; i < words; ++i) {
        if (i) s += ' ';
        s += WORDS[pick(rng)];
    }
    return s;
}

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "bench: %s\n", err ? err : "?");
        std::abort();
    }
}

// Generates the large database. Rows go in without the store's triggers (one bulk
// transaction), then the transcript index is rebuilt once and the next open restores
// the triggers and fills the document index.
const fs::path& large_store_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "zel-bench-store-v1";
        if (fs::exists(d / "ready")) return d;
        fs::remove_all(d);
        {
            auto store = Store::open(d); // schema only
            if (!store) std::abort();
        }
        sqlite3* db = nullptr;
        sqlite3_open((d / "zel.db").c_str(), &db);
        exec(db, "PRAGMA synchronous = OFF;");
        exec(db, "DROP TRIGGER queue_on_meeting_new; DROP TRIGGER queue_on_segment; "
                 "DROP TRIGGER busca_segmento_novo; DROP TRIGGER busca_reuniao_nova; "
                 "DROP TABLE busca_documentos; DELETE FROM busca_ids;");
        exec(db, "BEGIN");
        std::mt19937 rng(42);
        sqlite3_stmt* m = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO meetings (id, title, started_at_ms, notes) VALUES (?1, ?2, ?3, ?4)", -1,
                           &m, nullptr);
        for (int i = 0; i < MEETINGS; ++i) {
            const std::string id = "m" + std::to_string(i);
            const std::string title = sentence(rng, 3);
            const std::string notes = sentence(rng, 30);
            sqlite3_bind_text(m, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(m, 2, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(m, 3, 1'600'000'000'000 + std::int64_t{i} * 3'600'000);
            sqlite3_bind_text(m, 4, notes.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(m);
            sqlite3_reset(m);
        }
        sqlite3_finalize(m);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO transcript_segments (meeting_id, source, at_ms, text) VALUES (?1, ?2, ?3, ?4)",
                           -1, &s, nullptr);
        for (int i = 0; i < SEGMENTS; ++i) {
            const std::string meeting = "m" + std::to_string(i % MEETINGS);
            const std::string text = sentence(rng, 12);
            sqlite3_bind_text(s, 1, meeting.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, i % 2 ? "me" : "them", -1, SQLITE_STATIC);
            sqlite3_bind_int64(s, 3, std::int64_t{i / MEETINGS} * 5'000);
            sqlite3_bind_text(s, 4, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        exec(db, "INSERT INTO busca_transcricao (busca_transcricao) VALUES ('rebuild');");
        exec(db, "COMMIT");
        sqlite3_close(db);
        {
            auto store = Store::open(d); // triggers back, document index filled
            if (!store) std::abort();
        }
        std::ofstream(d / "ready") << "ok\n";
        return d;
    }();
    return dir;
}

const char* const TRANSCRIPT_QUERY =
    "SELECT t.rowid, s.meeting_id FROM busca_transcricao t JOIN transcript_segments s ON s.id = t.rowid"
    " WHERE busca_transcricao MATCH ?1 ORDER BY bm25(busca_transcricao) LIMIT ?2";

void BM_OpenExistingStore(benchmark::State& state) {
    auto first = Store::open_temporary();
    if (!first) std::abort();
    const fs::path dir = (*first)->file().parent_path();
    for (auto _ : state) {
        auto store = Store::open(dir);
        if (!store) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(store);
    }
}
BENCHMARK(BM_OpenExistingStore)->Unit(benchmark::kMillisecond);

void BM_OpenLargeStore(benchmark::State& state) {
    const auto& dir = large_store_dir();
    for (auto _ : state) {
        auto store = Store::open(dir);
        if (!store) state.SkipWithError("open failed");
    }
}
BENCHMARK(BM_OpenLargeStore)->Unit(benchmark::kMillisecond);

void BM_TranscriptSearchThroughStore(benchmark::State& state) {
    auto store = Store::open(large_store_dir());
    if (!store) std::abort();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto hits = (*store)->with_conn([&](Conn& c) {
            auto expr = busca::filtro_fts("Orçamento CRONOGRAMA fornec");
            auto st = c.query(TRANSCRIPT_QUERY, *expr, 24);
            std::vector<std::pair<std::int64_t, std::string>> out;
            while (st.step()) out.emplace_back(st.int64(0), st.text(1));
            return out;
        });
        rows = hits ? hits->size() : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TranscriptSearchThroughStore)->Unit(benchmark::kMillisecond);

void BM_TranscriptSearchBareSqlite(benchmark::State& state) {
    const auto file = large_store_dir() / "zel.db";
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const char* expr = "\"orçamento\"* \"cronograma\"* \"fornec\"*";
    std::size_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, TRANSCRIPT_QUERY, -1, &st, nullptr);
        sqlite3_bind_text(st, 1, expr, -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 2, 24);
        std::vector<std::pair<std::int64_t, std::string>> out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            out.emplace_back(sqlite3_column_int64(st, 0),
                             reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        }
        sqlite3_finalize(st);
        rows = out.size();
        benchmark::DoNotOptimize(out);
    }
    sqlite3_close(db);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TranscriptSearchBareSqlite)->Unit(benchmark::kMillisecond);

void BM_DocumentSearchThroughStore(benchmark::State& state) {
    auto store = Store::open(large_store_dir());
    if (!store) std::abort();
    for (auto _ : state) {
        auto hits = (*store)->with_conn([&](Conn& c) {
            auto expr = busca::filtro_fts("revisão contrato");
            auto st = c.query("SELECT i.tipo, i.ref_id FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid"
                              " WHERE busca_documentos MATCH ?1 AND i.tipo IN ('notes', 'shared')"
                              " ORDER BY bm25(busca_documentos) LIMIT 10",
                              *expr);
            std::vector<std::string> out;
            while (st.step()) out.push_back(st.text(1));
            return out;
        });
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_DocumentSearchThroughStore)->Unit(benchmark::kMillisecond);

} // namespace
