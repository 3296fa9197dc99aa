// Opening the store (a new small database, and a generated large one whose schema is up
// to date), and the transcript part of the chat's source search over a generated store,
// beside the bare statement of the Part.
#include "generated_store.hpp"

#include "storage/texto.hpp"

#include <benchmark/benchmark.h>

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

void BM_OpenGeneratedStore(benchmark::State& state) {
    const auto dir = generated("meetings", static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto store = Store::open(dir);
        if (!store) state.SkipWithError("open failed");
    }
}

void BM_TranscriptSources(benchmark::State& state) {
    auto& store = opened("meetings", static_cast<int>(state.range(0)));
    const auto expr = storage::busca::filtro_fts("Orçamento CRONOGRAMA fornec").value();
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
    const auto expr = storage::busca::filtro_fts("Orçamento CRONOGRAMA fornec").value();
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
