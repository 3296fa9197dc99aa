// The notebook and chat searches as the documents grow (10k, 100k and, with
// ZEL_BENCH_LARGE=1, 1M notebook notes and as many chat messages), each beside the bare
// statement of the Part on a plain connection. A very common word is the costly case: the
// index ranks every document that has it.
#include "generated_store.hpp"

#include "storage/texto.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace zel;
using namespace zel::bench;

struct Case {
    const char* label;
    const char* text;
};
constexpr Case CASES[] = {{"common", "orçamento"}, {"rare", "termo1234"}, {"three words", "reuniao cliente prazo"}};

storage::Store& store_of(const benchmark::State& state) { return opened("documents", static_cast<int>(state.range(0))); }

RawConnection& raw_of(const benchmark::State& state) {
    static std::map<std::int64_t, std::unique_ptr<RawConnection>> raws;
    static std::mutex m;
    const auto dir = generated("documents", static_cast<int>(state.range(0)));
    std::lock_guard lock(m);
    auto& r = raws[state.range(0)];
    if (!r) r = std::make_unique<RawConnection>(dir / "zel.db");
    return *r;
}

std::string expression(const benchmark::State& state) {
    return storage::busca::filtro_fts(CASES[state.range(1)].text).value();
}

void BM_NotebookSearch(benchmark::State& state) {
    auto& s = store_of(state);
    const auto expr = expression(state);
    state.SetLabel(CASES[state.range(1)].label);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto r = s.notebook_search(expr, 200);
        if (!r) state.SkipWithError("notebook_search failed");
        hits = r->size();
        benchmark::DoNotOptimize(r->data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_NotebookSearch_PartSql(benchmark::State& state) {
    auto& raw = raw_of(state);
    const auto expr = expression(state);
    state.SetLabel(CASES[state.range(1)].label);
    for (auto _ : state) {
        auto st = raw.conn().query(
            "SELECT CASE i.tipo WHEN 'notebook' THEN i.ref_id WHEN 'notes' THEN 'privada:' || i.ref_id"
            " WHEN 'shared' THEN 'compartilhada:' || i.ref_id WHEN 'lousa_notebook' THEN w.owner_id"
            " WHEN 'lousa_notes' THEN 'privada:' || w.owner_id WHEN 'lousa_shared' THEN 'compartilhada:' || w.owner_id END,"
            " snippet(busca_documentos, 0, char(2), char(3), '…', 12)"
            " FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid"
            " LEFT JOIN whiteboard_snapshots w ON i.tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND w.id = i.ref_id"
            " WHERE busca_documentos MATCH ?1"
            " AND i.tipo IN ('notebook', 'lousa_notebook', 'notes', 'lousa_notes', 'shared', 'lousa_shared')"
            " ORDER BY bm25(busca_documentos) LIMIT 200",
            expr);
        int rows = 0;
        while (st.step()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
}

void BM_ChatSearch(benchmark::State& state) {
    auto& s = store_of(state);
    const auto expr = expression(state);
    state.SetLabel(CASES[state.range(1)].label);
    std::size_t hits = 0;
    for (auto _ : state) {
        auto r = s.chat_search(expr, 200);
        if (!r) state.SkipWithError("chat_search failed");
        hits = r->size();
        benchmark::DoNotOptimize(r->data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_ChatSearch_PartSql(benchmark::State& state) {
    auto& raw = raw_of(state);
    const auto expr = expression(state);
    state.SetLabel(CASES[state.range(1)].label);
    for (auto _ : state) {
        auto st = raw.conn().query("SELECT m.chat_id, snippet(busca_documentos, 0, char(2), char(3), '…', 12)"
                                   " FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid AND i.tipo = 'chat_msg'"
                                   " JOIN chat_messages m ON m.id = CAST(i.ref_id AS INTEGER)"
                                   " WHERE busca_documentos MATCH ?1 ORDER BY bm25(busca_documentos) LIMIT 200",
                                   expr);
        int rows = 0;
        while (st.step()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
}

// The chat's source search: 10 documents of the note kinds and 24 transcript segments.
void BM_SourceSearch(benchmark::State& state) {
    auto& s = store_of(state);
    const auto expr = expression(state);
    state.SetLabel(CASES[state.range(1)].label);
    const std::vector<std::string> kinds = {"notebook", "notes", "shared"};
    for (auto _ : state) {
        auto r = s.search_hits(expr, 24, 10, kinds);
        if (!r) state.SkipWithError("search_hits failed");
        benchmark::DoNotOptimize(r->documents.data());
    }
}

void BM_SourceSearch_PartSql(benchmark::State& state) {
    auto& raw = raw_of(state);
    const auto expr = expression(state);
    state.SetLabel(CASES[state.range(1)].label);
    for (auto _ : state) {
        int rows = 0;
        auto t = raw.conn().query("SELECT t.rowid, s.meeting_id FROM busca_transcricao t"
                                  " JOIN transcript_segments s ON s.id = t.rowid"
                                  " WHERE busca_transcricao MATCH ?1 ORDER BY bm25(busca_transcricao) LIMIT 24",
                                  expr);
        while (t.step()) ++rows;
        auto d = raw.conn().query("SELECT i.tipo, i.ref_id FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid"
                                  " WHERE busca_documentos MATCH ?1 AND i.tipo IN (?3, ?4, ?5)"
                                  " ORDER BY bm25(busca_documentos) LIMIT ?2",
                                  expr, 10, "notebook", "notes", "shared");
        while (d.step()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
}

void args(benchmark::internal::Benchmark* b) {
    for (int n : sizes()) {
        for (int q = 0; q < static_cast<int>(std::size(CASES)); ++q) b->Args({n, q});
    }
}

BENCHMARK(BM_NotebookSearch)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_NotebookSearch_PartSql)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_ChatSearch)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_ChatSearch_PartSql)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_SourceSearch)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_SourceSearch_PartSql)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.2);

} // namespace
