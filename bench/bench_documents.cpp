// The notebook and chat searches as the documents grow (10k, 100k and, with
// ZEL_BENCH_LARGE=1, 1M notebook notes and as many chat messages). A very common word is the
// costly case (the index holds it in most documents); the rare word has five hits at every
// size.
//
// Each search runs beside the same statements on a bare connection opened and set as the
// store opens its readers (the searches of `storage::fulltext` that the store runs, called on a
// connection of their own, with the same page cache and locking, in one read transaction as the
// store reads), the two taking turns within one benchmark (alternate.hpp): their ratio is the
// store's own cost (taking a reader from its pool, its results). Beside them, the single statement of the Part on
// that connection, which ranks every document that holds the words.
#include "alternate.hpp"
#include "generated_store.hpp"

#include "storage/search.hpp"
#include "storage/text.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace zel;
using namespace zel::bench;

struct Case {
    const char* label;
    const char* text;
};
const Case CASES[] = {{"common", "orçamento"}, {"rare", RARE_WORD}, {"three words", "reuniao cliente prazo"}};

storage::Store& store_of(const benchmark::State& state) { return opened("documents", static_cast<int>(state.range(0))); }

RawConnection& raw_of(const benchmark::State& state) {
    static std::map<std::int64_t, std::unique_ptr<RawConnection>> raws;
    static std::mutex m;
    const auto dir = generated("documents", static_cast<int>(state.range(0)));
    std::lock_guard lock(m);
    auto& r = raws[state.range(0)];
    if (!r) r = std::make_unique<RawConnection>(dir / "zel.db", RawConnection::Kind::as_reader);
    return *r;
}

// The bare statements in one read transaction, as the store runs every read.
template <class F>
std::size_t in_read(RawConnection& raw, F&& statements) {
    raw.conn().exec("BEGIN");
    const std::size_t rows = statements(raw.conn());
    raw.conn().exec("COMMIT");
    return rows;
}

std::string expression(const benchmark::State& state) {
    return storage::fulltext::match_expression(CASES[state.range(1)].text).value();
}

// A search of the store beside the same search on the plain connection.
template <auto InStore, auto Bare>
void full_text(benchmark::State& state) {
    auto& store = store_of(state);
    auto& raw = raw_of(state);
    const auto expr = expression(state);
    state.SetLabel(CASES[state.range(1)].label);
    alternate(
        state,
        [&] {
            auto r = (store.*InStore)(expr, 200);
            if (!r) state.SkipWithError("the store's search failed");
            return r ? r->size() : 0;
        },
        [&] { return in_read(raw, [&](storage::Conn& c) { return Bare(c, expr, 200, {}).size(); }); });
}

void BM_NotebookSearch(benchmark::State& state) {
    full_text<&storage::Search::notebook_search, &storage::fulltext::search_notebook>(state);
}

void BM_ChatSearch(benchmark::State& state) { full_text<&storage::Search::chat_search, &storage::fulltext::search_chats>(state); }

// The chat's source search: 10 documents of the note kinds and 24 transcript segments.
void BM_SourceSearch(benchmark::State& state) {
    auto& store = store_of(state);
    auto& raw = raw_of(state);
    const auto expr = expression(state);
    const std::vector<std::string> kinds = {"notebook", "notes", "shared"};
    state.SetLabel(CASES[state.range(1)].label);
    alternate(
        state,
        [&] {
            auto r = store.search_hits(expr, 24, 10, kinds);
            if (!r) state.SkipWithError("search_hits failed");
            return r ? r->documents.size() + r->transcript.size() : 0;
        },
        [&] {
            return in_read(raw, [&](storage::Conn& c) {
                auto r = storage::fulltext::search_sources(c, expr, 24, 10, kinds, {});
                return r.documents.size() + r.transcript.size();
            });
        });
}

// ---- the single statements of the Part -----------------------------------------------------------

void BM_NotebookSearch_PartSql(benchmark::State& state) {
    auto& raw = raw_of(state);
    const auto expr = expression(state);
    state.SetLabel(CASES[state.range(1)].label);
    int rows = 0;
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
        rows = 0;
        while (st.step()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["hits"] = rows;
}

void BM_ChatSearch_PartSql(benchmark::State& state) {
    auto& raw = raw_of(state);
    const auto expr = expression(state);
    state.SetLabel(CASES[state.range(1)].label);
    int rows = 0;
    for (auto _ : state) {
        auto st = raw.conn().query("SELECT m.chat_id, snippet(busca_documentos, 0, char(2), char(3), '…', 12)"
                                   " FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid AND i.tipo = 'chat_msg'"
                                   " JOIN chat_messages m ON m.id = CAST(i.ref_id AS INTEGER)"
                                   " WHERE busca_documentos MATCH ?1 ORDER BY bm25(busca_documentos) LIMIT 200",
                                   expr);
        rows = 0;
        while (st.step()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["hits"] = rows;
}

void args(benchmark::internal::Benchmark* b) {
    for (int n : sizes()) {
        for (int q = 0; q < static_cast<int>(std::size(CASES)); ++q) b->Args({n, q});
    }
}

BENCHMARK(BM_NotebookSearch)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ChatSearch)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SourceSearch)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_NotebookSearch_PartSql)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_ChatSearch_PartSql)->Apply(args)->Unit(benchmark::kMillisecond)->MinTime(0.2);

} // namespace
