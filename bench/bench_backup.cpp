// Backups of the generated document stores (10k, 100k and, with ZEL_BENCH_LARGE=1, 1M
// notebook notes and as many chat messages): the time and the heap's peak (heap_peak.hpp) of
//
//   BM_BackupSeal     the dump read, written as JSON, gzipped and sealed into a spool file,
//                     beside gzip + AES-256-GCM of the same dump text read from a file
//   BM_BackupRestore  the container checked whole, then read again into a fresh store in one
//                     transaction, beside its floor: deciphering and inflating the same
//                     container, then writing the same rows into a fresh store of the same
//                     schema with bare statements, one INSERT … SELECT per table from the
//                     generated store, the full-text index filled in one pass as the restore
//                     fills it;
//                     then the same again over the rows the first restore wrote ("replace",
//                     whose floor deletes the rows first)
//   BM_BackupBomb     a container of 1 MiB that inflates to 1 GiB, refused by the check
//
// Each iteration runs the backup and its baseline one after the other; the counters give both
// wall and CPU times, their ratios and both peaks. The network is left out: the transfers read and write the
// spool a piece at a time and add nothing that grows with the store.
#include "generated_store.hpp"
#include "heap_peak.hpp"

#include "backup/bomb.hpp"
#include "backup/container.hpp"
#include "backup/spool.hpp"
#include "backup/stream.hpp"
#include "storage/backup.hpp"
#include "storage/schema.hpp"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

using namespace zel;
using namespace zel::bench;
using backup::Spool;

const backup::Bytes KEY(backup::KEY_SIZE, 7);
const backup::Stop NEVER = [] { return false; };

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The process's CPU time so far, every thread's (seconds).
double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The wall and CPU time of `work` and the heap's peak above its start meanwhile (sampled every
// 20 ms: the work takes seconds, and a sample slows the allocations it races).
struct Measured {
    double seconds;
    double peak;
    double cpu_seconds;
};
template <class F>
Measured measure(F&& work) {
    HeapPeak heap(std::chrono::milliseconds(20));
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = process_cpu_seconds();
    work();
    const double cpu = process_cpu_seconds() - cpu0;
    const double took = seconds_since(t0);
    return {took, heap.stop(), cpu};
}

constexpr double MiB = 1024.0 * 1024.0;

// A backup beside its baseline over the iterations: the counters `<name>_s` (mean time),
// `<name>_peak_MiB` (highest peak) of each, and the ratio of their times.
struct Pair {
    double backup_s = 0, base_s = 0, backup_peak = 0, base_peak = 0, backup_cpu = 0, base_cpu = 0;

    void add(const Measured& backup, const Measured& base) {
        backup_s += backup.seconds;
        base_s += base.seconds;
        backup_cpu += backup.cpu_seconds;
        base_cpu += base.cpu_seconds;
        backup_peak = std::max(backup_peak, backup.peak);
        base_peak = std::max(base_peak, base.peak);
    }
    // `ratio` compares the wall times, `cpu_ratio` the CPU times (the one to read on a loaded
    // machine).
    void report(benchmark::State& state, const std::string& backup, const std::string& base) const {
        const auto n = static_cast<double>(state.iterations());
        state.counters[backup + "_s"] = backup_s / n;
        state.counters[base + "_s"] = base_s / n;
        state.counters[backup + "_cpu_s"] = backup_cpu / n;
        state.counters[base + "_cpu_s"] = base_cpu / n;
        state.counters["ratio"] = base_s > 0 ? backup_s / base_s : 0;
        state.counters["cpu_ratio"] = base_cpu > 0 ? backup_cpu / base_cpu : 0;
        state.counters[backup + "_peak_MiB"] = backup_peak / MiB;
        state.counters[base + "_peak_MiB"] = base_peak / MiB;
    }
};

// The dump's text of a generated store, written once into the data directory.
fs::path dump_file(int size) {
    const auto file = data_dir() / ("documents-" + std::to_string(size) + ".dump.json");
    if (fs::exists(file)) return file;
    const auto tmp = fs::path(file).concat(".tmp");
    {
        std::ofstream out(tmp, std::ios::binary);
        auto written = opened("documents", size).export_backup_text([&](std::string_view piece) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            return bool(out);
        });
        if (!written) std::abort();
    }
    fs::rename(tmp, file);
    return file;
}

// The container of a generated store, sealed once per run.
std::shared_ptr<Spool> sealed(int size) {
    static std::map<int, std::shared_ptr<Spool>> spools;
    auto& s = spools[size];
    if (!s) {
        auto& store = opened("documents", size); // first: generating it makes the data directory
        s = Spool::create(data_dir()).value();
        if (!backup::seal_dump(store, KEY, 0, *s, NEVER)) std::abort();
    }
    return s;
}

// gzip and AES-256-GCM of the text in `file`, a piece at a time, into a spool.
std::uint64_t gzip_and_seal(const fs::path& file) {
    auto out = Spool::create(data_dir()).value();
    auto sealer = backup::Sealer::start(KEY, 0).value();
    if (!out->append(sealer.header())) std::abort();
    backup::Bytes block;
    const backup::Sink seal = [&](std::span<const std::uint8_t> piece) {
        block.assign(piece.begin(), piece.end());
        return sealer.seal(block) && out->append(block);
    };
    backup::Deflater gzip;
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(64 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n > 0 && !gzip.write({reinterpret_cast<const std::uint8_t*>(buffer.data()), n}, seal)) std::abort();
    }
    if (!gzip.finish(seal) || !out->append(sealer.finish().value())) std::abort();
    return out->size();
}

// Deciphering and inflating a spooled container a piece at a time, the text thrown away.
std::uint64_t open_and_inflate(const Spool& in) {
    backup::Header header{};
    if (!in.read_at(0, header)) std::abort();
    auto opener = backup::Opener::start(KEY, header).value();
    backup::Inflater inflater;
    std::vector<std::uint8_t> piece(64 * 1024), text(64 * 1024);
    std::uint64_t at = backup::HEADER;
    const std::uint64_t end = in.size() - backup::TAG;
    while (!inflater.ended()) {
        if (inflater.hungry()) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - at));
            if (n == 0 || in.read_at(at, std::span(piece.data(), n)).value() != n) std::abort();
            if (!opener.open(std::span(piece.data(), n))) std::abort();
            inflater.feed(std::span(piece.data(), n));
            at += n;
        }
        if (!inflater.read(text)) std::abort();
    }
    return inflater.inflated();
}

// The floor's writing: every table a backup holds copied with bare statements from the
// generated store of `size` into the store at `into`, in one transaction, the way the restore
// writes them: the replaced rows' documents out of the search index and the rows deleted, the
// rows written, then their documents indexed in one pass. Answers the rows written.
std::uint64_t copy_rows(int size, const fs::path& into) {
    RawConnection raw(into);
    auto& c = raw.conn();
    c.exec("PRAGMA cache_size = -8192;"); // the store's writer's page cache
    const auto from = generated("documents", size) / "zel.db";
    c.run("ATTACH ?1 AS generated_store", from.string());
    std::uint64_t rows = 0;
    c.exec("BEGIN IMMEDIATE");
    storage::fulltext::remove_local_documents(c);
    const auto& tables = storage::backup::TABLES;
    for (auto t = tables.rbegin(); t != tables.rend(); ++t) c.exec("DELETE FROM main." + std::string(t->name));
    for (const auto& t : tables) {
        std::string columns;
        for (const auto& col : t.columns) {
            if (!columns.empty()) columns += ", ";
            columns += col;
        }
        const std::string name(t.name);
        rows += static_cast<std::uint64_t>(
            c.run("INSERT INTO main." + name + " (" + columns + ") SELECT " + columns + " FROM generated_store." + name));
    }
    storage::fulltext::add_local_documents(c);
    c.exec("COMMIT");
    c.exec("DETACH generated_store");
    return rows;
}

void BM_BackupSeal(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    auto& store = opened("documents", size);
    const auto file = dump_file(size);
    Pair pair;
    std::uint64_t container = 0;
    for (auto _ : state) {
        auto out = Spool::create(data_dir()).value();
        const auto sealing = measure([&] {
            if (!backup::seal_dump(store, KEY, 0, *out, NEVER)) state.SkipWithError("seal_dump failed");
        });
        container = out->size();
        const auto baseline = measure([&] { benchmark::DoNotOptimize(gzip_and_seal(file)); });
        state.SetIterationTime(sealing.seconds);
        pair.add(sealing, baseline);
    }
    pair.report(state, "seal", "gzip_aes");
    state.counters["dump_MiB"] = static_cast<double>(fs::file_size(file)) / MiB;
    state.counters["container_MiB"] = static_cast<double>(container) / MiB;
}

// Restored twice into one store: into the fresh store, then over the rows of the first
// restore (whose documents leave the search index), each beside its floor doing the same in
// a store of its own.
void BM_BackupRestore(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const auto container = sealed(size);
    Pair into_empty, over_rows;
    std::uint64_t floor_rows = 0;
    for (auto _ : state) {
        auto into = storage::Store::open_temporary().value();
        auto bare_into = storage::Store::open_temporary().value();
        auto restore = [&] {
            return measure([&] {
                auto checked = backup::check_container(*container, KEY, NEVER);
                if (!checked || !backup::restore_container(*into, *container, KEY, NEVER))
                    state.SkipWithError("restore failed");
            });
        };
        auto floor = [&] {
            return measure([&] {
                benchmark::DoNotOptimize(open_and_inflate(*container));
                floor_rows = copy_rows(size, bare_into->file());
            });
        };
        const auto first = restore();
        const auto first_base = floor();
        const auto second = restore();
        const auto second_base = floor();
        into.reset();
        bare_into.reset();
        state.SetIterationTime(first.seconds);
        into_empty.add(first, first_base);
        over_rows.add(second, second_base);
    }
    into_empty.report(state, "restore", "floor");
    state.counters["rows"] = static_cast<double>(floor_rows);
    // The restore over the first one's rows, beside its own run of the baseline.
    const auto n = static_cast<double>(state.iterations());
    state.counters["replace_s"] = over_rows.backup_s / n;
    state.counters["replace_cpu_s"] = over_rows.backup_cpu / n;
    state.counters["replace_cpu_ratio"] = over_rows.base_cpu > 0 ? over_rows.backup_cpu / over_rows.base_cpu : 0;
    state.counters["replace_peak_MiB"] = over_rows.backup_peak / MiB;
    state.counters["container_MiB"] = static_cast<double>(container->size()) / MiB;
}

void BM_BackupBomb(benchmark::State& state) {
    const auto bomb = test::gzip_bomb(R"({"formato":"zel-backup","versao":1,"tabelas":{"notebook_notes":[)", 1024);
    auto spool = Spool::create(data_dir()).value();
    if (!spool->append(backup::seal_payload(KEY, 0, bomb).value())) std::abort();
    double peak = 0;
    for (auto _ : state) {
        const auto checking = measure([&] {
            if (backup::check_container(*spool, KEY, NEVER)) state.SkipWithError("the bomb was accepted");
        });
        state.SetIterationTime(checking.seconds);
        peak = std::max(peak, checking.peak);
    }
    state.counters["container_MiB"] = static_cast<double>(spool->size()) / MiB;
    state.counters["inflates_to_MiB"] = 1024;
    state.counters["peak_MiB"] = peak / MiB;
}

void sizes_args(benchmark::internal::Benchmark* b) {
    for (int n : sizes()) b->Args({n});
}

BENCHMARK(BM_BackupSeal)->Apply(sizes_args)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupRestore)->Apply(sizes_args)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackupBomb)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
