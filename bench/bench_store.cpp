// Opening the store (a new small database, and a generated large one whose schema is up
// to date), creating one (a first start) beside writing its final schema directly, and the
// transcript part of the chat's source search over a generated store, beside the bare
// statement of the Part.
#include "generated_store.hpp"

#include "storage/text.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>

namespace {

using namespace zel;
using namespace zel::bench;
using storage::Store;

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

// A new folder for each iteration, under one scratch folder; each is removed outside the timing.
struct Scratch {
    test::TempDir root;
    int n = 0;
    fs::path next() { return root.path / std::to_string(n++); }
};

// A first start's store: the folder and the file made and the whole open sequence run.
void BM_CreateStore(benchmark::State& state) {
    Scratch scratch;
    for (auto _ : state) {
        const auto dir = scratch.next();
        auto store = Store::open(dir);
        if (!store) state.SkipWithError("open failed");
        state.PauseTiming();
        store->reset();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateStore)->Unit(benchmark::kMillisecond);

// The baseline: the same final schema (every object a created store holds, read back from
// it) written by its own statements into a new file in one transaction, over a plain
// connection with the program's functions, then turned to WAL as the store is.
void BM_CreateStore_FinalSchemaSql(benchmark::State& state) {
    std::vector<std::string> statements;
    {
        auto made = Store::open_temporary();
        if (!made) std::abort();
        const auto read = (*made)->with_conn([&](storage::Conn& c) {
            std::vector<std::string> virtuals;
            auto st = c.prepare("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL"
                                " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
            while (st.step()) {
                const std::string name = st.text(0), sql = st.text(1);
                const bool shadow = std::any_of(virtuals.begin(), virtuals.end(), [&](const std::string& v) {
                    return name.size() > v.size() && name.compare(0, v.size() + 1, v + "_") == 0;
                });
                if (shadow) continue;
                if (sql.starts_with("CREATE VIRTUAL TABLE")) virtuals.push_back(name);
                statements.push_back(sql + ";");
            }
            statements.push_back("ANALYZE sqlite_schema;");
            return 0;
        });
        if (!read) std::abort();
    }
    Scratch scratch;
    for (auto _ : state) {
        const auto dir = scratch.next();
        fs::create_directories(dir);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((dir / "zel.db").c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            std::abort();
        {
            storage::Conn conn(db);
            storage::register_sql_functions(conn);
            conn.exec("PRAGMA synchronous = FULL; BEGIN;");
            for (const auto& sql : statements) conn.exec(sql);
            conn.exec("COMMIT; PRAGMA journal_mode = WAL;");
        }
        sqlite3_close_v2(db);
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateStore_FinalSchemaSql)->Unit(benchmark::kMillisecond);

void BM_OpenGeneratedStore(benchmark::State& state) {
    const auto dir = generated("meetings", static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto store = Store::open(dir);
        if (!store) state.SkipWithError("open failed");
    }
}

void BM_TranscriptSources(benchmark::State& state) {
    auto& store = opened("meetings", static_cast<int>(state.range(0)));
    const auto expr = storage::fulltext::match_expression("Orçamento CRONOGRAMA fornec").value();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto hits = store.search_hits(expr, 24, 0, {});
        if (!hits) state.SkipWithError("search_hits failed");
        rows = hits->transcript.size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_TranscriptSources_PartSql(benchmark::State& state) {
    RawConnection raw(generated("meetings", static_cast<int>(state.range(0))) / "zel.db");
    const auto expr = storage::fulltext::match_expression("Orçamento CRONOGRAMA fornec").value();
    for (auto _ : state) {
        auto st = raw.conn().query("SELECT t.rowid, s.meeting_id FROM busca_transcricao t"
                                   " JOIN transcript_segments s ON s.id = t.rowid"
                                   " WHERE busca_transcricao MATCH ?1 ORDER BY bm25(busca_transcricao) LIMIT 24",
                                   expr);
        int rows = 0;
        while (st.step()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
}

void size_args(benchmark::internal::Benchmark* b) {
    for (int n : sizes()) b->Args({n});
}

BENCHMARK(BM_OpenGeneratedStore)->Apply(size_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptSources)->Apply(size_args)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_TranscriptSources_PartSql)->Apply(size_args)->Unit(benchmark::kMillisecond)->MinTime(0.2);

} // namespace
