// Uploading one meeting to the fake backend, at several transcript sizes (10k, 100k and 1M
// segments): the time per segment, and the heap's peak above its level before the upload
// (blocks from the arenas and those mapped on their own). The upload reads and sends one
// batch of 2,000 segments at a time through the index on (meeting, id), so its cost per
// segment stays flat and its peak at about one batch whatever the size. Beside it, the same
// batches read from the store and written as JSON without the network: the client's own
// work, and the floor of what the upload can cost.
#include "domain/json/strict.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/sync_routes.hpp"
#include "heap_peak.hpp"
#include "lib/app_handle.hpp"
#include "lib/clock.hpp"
#include "lib/runtime.hpp"
#include "signed_in.hpp"
#include "storage/segments.hpp"
#include "storage/store.hpp"
#include "sync/types.hpp"
#include "sync/upload.hpp"
#include "support/run.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace zel;
using bench::HeapPeak;

// A signed-in application with a store and the fake backend, built once.
struct World {
    std::unique_ptr<fake::FakeBackend> fake;
    std::unique_ptr<fake::SyncServer> server;
    std::shared_ptr<storage::Store> store;
    lib::AppHandle app = lib::AppHandle::create();

    World() {
        fake = std::make_unique<fake::FakeBackend>();
        server = std::make_unique<fake::SyncServer>(*fake);
        server->keep_segments(false);
        fake->keep_log(false); // only what the client holds counts
        bench::sign_in(app, *fake);
        store = storage::Store::open_temporary(app.clock_ptr()).value();
        app.manage(store);
    }

    // A meeting "r<n>" with n segments, made once.
    std::string meeting(std::int64_t n) {
        auto id = "r" + std::to_string(n);
        if (store->get_meeting(id).value()) return id;
        domain::Meeting m;
        m.id = id;
        m.title = "Reunião longa";
        m.started_at_ms = 1'700'000'000'000;
        if (!store->insert_meeting(m)) std::abort();
        auto filled = store->transaction([&](storage::Conn& c) {
            c.run("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?2)"
                  " INSERT INTO transcript_segments (meeting_id, source, at_ms, text)"
                  " SELECT ?1, CASE i % 2 WHEN 0 THEN 'me' ELSE 'them' END, i * 1000,"
                  "   'falamos sobre o item ' || i || ' do cronograma de entregas e dos riscos do trimestre'"
                  " FROM k",
                  id, n);
        });
        if (!filled) std::abort();
        return id;
    }
};

World& world() {
    static World* w = new World();
    return *w;
}

using test::run;

void BM_Upload(benchmark::State& state) {
    auto& w = world();
    const auto id = w.meeting(state.range(0));
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.server->hold(id, nlohmann::ordered_json::object(), 0); // the server holds none of it
        HeapPeak heap;
        state.ResumeTiming();
        auto sent = run(w.app, sync::send(w.app, id));
        state.PauseTiming();
        peak = std::max(peak, heap.stop());
        if (!sent || w.server->last_seq(id) == 0) state.SkipWithError("o envio falhou");
        state.ResumeTiming();
    }
    state.counters["pico_heap_MB"] = peak / (1024.0 * 1024.0);
    state.counters["us_por_trecho"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Upload)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The query plan of a batch's read (SQLite's EXPLAIN QUERY PLAN, its steps joined by "; ").
std::string batch_plan(storage::Store& store, const std::string& id) {
    auto plan = store.read([&](storage::Conn& c) {
        auto st = c.query("EXPLAIN QUERY PLAN " + storage::segments_after_sql(), id, 0, sync::SEGMENTS_PER_BATCH);
        std::string out;
        while (st.step()) out += (out.empty() ? "" : "; ") + st.text(3);
        return out;
    });
    return plan ? *plan : std::string("?");
}

// The same batches, read and written as the upload writes them, with no request; labelled
// with the plan of the batch's read.
void BM_BatchesWithoutNetwork(benchmark::State& state) {
    auto& w = world();
    const auto id = w.meeting(state.range(0));
    state.SetLabel(batch_plan(*w.store, id));
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HeapPeak heap;
        state.ResumeTiming();
        std::int64_t cursor = 0;
        std::size_t bytes = 0;
        for (;;) {
            auto segments = w.store->segments_after(id, cursor, sync::SEGMENTS_PER_BATCH).value();
            if (segments.empty()) break;
            sync::SegmentBatch batch{id, {}};
            for (const auto& s : segments)
                batch.items.push_back(sync::UploadedSegment{s.id, s.source, s.at_ms, s.text, s.speaker, s.speaker_label});
            bytes += json::to_text(batch).size();
            cursor = segments.back().id;
        }
        benchmark::DoNotOptimize(bytes);
        state.PauseTiming();
        peak = std::max(peak, heap.stop());
        state.ResumeTiming();
    }
    state.counters["pico_heap_MB"] = peak / (1024.0 * 1024.0);
    state.counters["us_por_trecho"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_BatchesWithoutNetwork)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
