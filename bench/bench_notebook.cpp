// The notebook through the command path (arguments read, the body on the blocking pool, the
// answer written as JSON), as the interface calls it, each beside the bare store operation:
// saving a note's text of 1 KB, 100 KB and 1 MB (the full-text index updated with it), loading
// the tree and searching, with 10,000 notes.
//
// BM_SearchGrown is `notebook_search` as the interface calls it over the generated document
// stores of 10k and 100k notes (generated_store.hpp), for a common word and the rare one;
// BM_SearchManyMatches over 300 notes of 100 KB that each hold the searched word about 4,000
// times. Each beside the bare full-text query (the match ranked by the index, the best 200 rows,
// on a connection opened as the store's readers are), the two taking turns in wall time:
//   search_ms, bare_ms, ratio
// and for the many matches also index_snippet_ms: the bare query with the index's own snippet
// of each of those 200 rows, as every row's snippet was once cut (its cost grows with the square
// of a row's matches).
//
// BM_TreeTrip10k is the tree as the notes column gets it when "Notes" is clicked: the real
// program (headless) holding 10,000 notes in 100 folders, `notebook_tree` called over its
// page socket and the answer's frame read and parsed, beside the same answer made and parsed
// in this process (the store's read, the JSON text, its parse), the two taking turns:
//   trip_ms, in_process_ms (wall time per call), ratio, answer_KiB (the frame's size)
#include "alternate.hpp"
#include "generated_store.hpp"
#include "headless_program.hpp"
#include "latencies.hpp"

#include "dispatch/support.hpp"
#include "notebook/commands.hpp"
#include "domain/json/strict.hpp"
#include "lib/app_handle.hpp"
#include "storage/store.hpp"
#include "storage/text.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>

#include <chrono>
#include <string>
#include <vector>

// The rows this benchmark calls: those of the modules it links.
namespace zel::test {
const lib::CommandIndex& command_rows() { return gathered_once({&notebook::add_commands}); }
} // namespace zel::test

namespace {

using namespace zel;

constexpr const char* WORDS[] = {"orçamento", "reunião", "cliente", "prazo", "equipe", "contrato", "entrega", "revisão"};

// A note's text of about `bytes` bytes, made of ordinary words; `round` changes its first word.
std::string text_of(std::size_t bytes, std::int64_t round) {
    std::string out = "r" + std::to_string(round) + " ";
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        out += WORDS[i % 8];
        out += (i % 12 == 11) ? "\n" : " ";
    }
    return out;
}

struct Notebook {
    std::shared_ptr<storage::Store> store = storage::Store::open_in_memory().value();
    lib::AppHandle app = lib::AppHandle::create();
    Notebook() { app.manage(store); }
};

lib::Json call(benchmark::State& state, const lib::AppHandle& app, const char* name, const lib::Json& args) {
    auto out = test::call(app, name, json::write(args));
    if (!out.handled || !out.reply.ok) state.SkipWithError(name);
    return std::move(out.reply.value);
}

// 10,000 notes of 1 KB each, in 100 folders.
Notebook& ten_thousand() {
    static Notebook* n = [] {
        auto* made = new Notebook;
        for (int f = 0; f < 100; ++f) (void)made->store->note_folder_create("f" + std::to_string(f), std::nullopt, "Pasta " + std::to_string(f));
        for (int i = 0; i < 10'000; ++i) {
            const auto id = "n" + std::to_string(i);
            (void)made->store->note_create(id, "f" + std::to_string(i % 100), "Nota " + std::to_string(i));
            (void)made->store->note_update(storage::NoteField::Body, id, text_of(1024, i));
        }
        return made;
    }();
    return *n;
}

// Saves texts of `state.range(0)` bytes into one note, a new text each round, with `save`.
template <class Save>
void save_bodies(benchmark::State& state, Save save) {
    Notebook n;
    (void)n.store->note_create("nota", std::nullopt, "Nota");
    bench::Latencies times;
    std::int64_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto body = text_of(static_cast<std::size_t>(state.range(0)), ++round);
        state.ResumeTiming();
        auto timed = times.start();
        save(n, std::move(body));
    }
    times.report(state);
}

void BM_SaveBodyCommand(benchmark::State& state) {
    save_bodies(state, [&](Notebook& n, std::string body) {
        lib::Json args = lib::Json::object();
        args["id"] = "nota";
        args["body"] = std::move(body);
        call(state, n.app, "notebook_save_body", args);
    });
}

// Baseline: the store's own write of the same text.
void BM_SaveBodyStore(benchmark::State& state) {
    save_bodies(state, [&](Notebook& n, const std::string& body) {
        if (!n.store->note_update(storage::NoteField::Body, "nota", body)) state.SkipWithError("note_update");
    });
}

void BM_TreeCommand10k(benchmark::State& state) {
    auto& n = ten_thousand();
    for (auto _ : state) benchmark::DoNotOptimize(call(state, n.app, "notebook_tree", lib::Json::object()));
}
void BM_TreeStore10k(benchmark::State& state) {
    auto& n = ten_thousand();
    for (auto _ : state) benchmark::DoNotOptimize(n.store->notes_tree());
}

void BM_SearchCommand10k(benchmark::State& state) {
    auto& n = ten_thousand();
    lib::Json args = lib::Json::object();
    args["text"] = "orcamento rev";
    for (auto _ : state) benchmark::DoNotOptimize(call(state, n.app, "notebook_search", args));
}
void BM_SearchStore10k(benchmark::State& state) {
    auto& n = ten_thousand();
    for (auto _ : state) benchmark::DoNotOptimize(n.store->notebook_search("\"orcamento\"* \"rev\"*", 200));
}

// The bare full-text query of a search: the best `limit` matches by the index's rank, with
// `select` as the columns (the row id alone, or with its snippet).
std::size_t bare_query(storage::Conn& c, const std::string& select, const std::string& expression) {
    auto st = c.query("SELECT " + select + " FROM busca_documentos WHERE busca_documentos MATCH ?1 ORDER BY rank LIMIT 200",
                      expression);
    std::size_t rows = 0;
    while (st.step()) ++rows;
    return rows;
}

// `notebook_search` of `text` through the dispatcher beside the bare query on `raw`.
void search_beside_bare(benchmark::State& state, const lib::AppHandle& app, bench::RawConnection& raw, const char* text) {
    lib::Json args = lib::Json::object();
    args["text"] = text;
    const auto expression = storage::fulltext::match_expression(text).value();
    std::size_t hits = 0;
    bench::alternate_wall(
        state, "search",
        [&] {
            hits = call(state, app, "notebook_search", args).size();
            return hits;
        },
        [&] {
            raw.conn().exec("BEGIN");
            const auto rows = bare_query(raw.conn(), "rowid", expression);
            raw.conn().exec("COMMIT");
            return rows;
        });
    state.counters["hits"] = static_cast<double>(hits);
}

constexpr const char* GROWN_WORDS[] = {"orçamento", bench::RARE_WORD};

void BM_SearchGrown(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const auto dir = bench::generated("documents", size);
    static std::map<int, std::unique_ptr<bench::RawConnection>> raws;
    auto& raw = raws[size];
    if (!raw) raw = std::make_unique<bench::RawConnection>(dir / "zel.db", bench::RawConnection::Kind::as_reader);
    lib::AppHandle app = lib::AppHandle::create();
    app.manage(bench::shared_store("documents", size));
    const char* word = GROWN_WORDS[state.range(1)];
    state.SetLabel(word);
    search_beside_bare(state, app, *raw, word);
}

// 300 notes of about 100 KB, each holding the word about 4,000 times, in a store on disk.
struct ManyMatches {
    std::filesystem::path dir = bench::data_dir() / "notebook-many-matches";
    std::shared_ptr<storage::Store> store;
    lib::AppHandle app = lib::AppHandle::create();
    std::unique_ptr<bench::RawConnection> raw;
    std::size_t per_note = 0;
    ManyMatches() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = storage::Store::open(dir).value();
        std::string body;
        while (body.size() < 100 * 1024) {
            body += "zircônio reunião prazo ";
            ++per_note;
        }
        for (int i = 0; i < 300; ++i) {
            const auto id = "n" + std::to_string(i);
            (void)store->note_create(id, std::nullopt, "Nota " + std::to_string(i));
            (void)store->note_update(storage::NoteField::Body, id, body);
        }
        app.manage(store);
        raw = std::make_unique<bench::RawConnection>(dir / "zel.db", bench::RawConnection::Kind::as_reader);
    }
};

void BM_SearchManyMatches(benchmark::State& state) {
    static ManyMatches m;
    search_beside_bare(state, m.app, *m.raw, "zircônio");
    // The index's own snippet of the rows shown, once (it takes seconds).
    const auto expression = storage::fulltext::match_expression("zircônio").value();
    const auto t0 = std::chrono::steady_clock::now();
    m.raw->conn().exec("BEGIN");
    bare_query(m.raw->conn(), "rowid, snippet(busca_documentos, 0, char(2), char(3), '…', 12)", expression);
    m.raw->conn().exec("COMMIT");
    state.counters["index_snippet_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.counters["matches_per_note"] = static_cast<double>(m.per_note);
}

// The program behind `headless_program()` with the same notes as `ten_thousand()`, made
// through its own commands.
bool seed_program(bench::HeadlessProgram& p) {
    static const bool seeded = [&] {
        int id = 1'000'000;
        std::vector<std::string> folders;
        for (int f = 0; f < 100; ++f) {
            auto made = p.ipc->call(++id, "notebook_create_folder", {{"parentId", nullptr}, {"name", "Pasta " + std::to_string(f)}});
            if (!made.contains("ok") || !made["ok"].is_string()) return false;
            folders.push_back(made["ok"].get<std::string>());
        }
        for (int i = 0; i < 10'000; ++i) {
            auto made = p.ipc->call(++id, "notebook_create_note", {{"folderId", folders[static_cast<std::size_t>(i % 100)]}, {"title", "Nota " + std::to_string(i)}});
            if (!made.contains("ok")) return false;
        }
        return true;
    }();
    return seeded;
}

void BM_TreeTrip10k(benchmark::State& state) {
    auto& p = bench::headless_program();
    if (!p.ipc) return state.SkipWithError(p.error.c_str());
    if (!seed_program(p)) return state.SkipWithError("the program did not take the notes");
    auto& n = ten_thousand();
    using clock = std::chrono::steady_clock;
    double trip_s = 0, here_s = 0;
    std::size_t answer_bytes = 0, notes = 0;
    bool trip_first = true;
    int id = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto t0 = clock::now();
            if ((turn == 0) == trip_first) {
                auto answer = p.ipc->call(++id, "notebook_tree");
                trip_s += std::chrono::duration<double>(clock::now() - t0).count();
                notes = answer["ok"]["notes"].size();
                answer_bytes = answer.dump().size();
            } else {
                const auto text = json::write(call(state, n.app, "notebook_tree", lib::Json::object()));
                auto parsed = nlohmann::json::parse(text);
                here_s += std::chrono::duration<double>(clock::now() - t0).count();
                benchmark::DoNotOptimize(parsed);
            }
        }
        trip_first = !trip_first;
    }
    const auto calls = static_cast<double>(state.iterations());
    state.counters["trip_ms"] = trip_s / calls * 1e3;
    state.counters["in_process_ms"] = here_s / calls * 1e3;
    state.counters["ratio"] = here_s > 0 ? trip_s / here_s : 0;
    state.counters["answer_KiB"] = static_cast<double>(answer_bytes) / 1024;
    if (notes != 10'000) state.SkipWithError("the answer did not hold the 10,000 notes");
}

BENCHMARK(BM_SaveBodyCommand)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveBodyStore)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeCommand10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeStore10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommand10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchStore10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchGrown)->ArgsProduct({{10'000, 100'000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SearchManyMatches)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TreeTrip10k)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
