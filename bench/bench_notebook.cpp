// The notebook through the command path (arguments read, the body on the blocking pool, the
// answer written as JSON), as the interface calls it, each beside the bare store operation:
// saving a note's text of 1 KB, 100 KB and 1 MB (the full-text index updated with it), loading
// the tree and searching, with 10,000 notes.
//
// BM_TreeTrip10k is the tree as the notes column gets it when "Notes" is clicked: the real
// program (headless) holding 10,000 notes in 100 folders, `notebook_tree` called over its
// page socket and the answer's frame read and parsed, beside the same answer made and parsed
// in this process (the store's read, the JSON text, its parse), the two taking turns:
//   trip_ms, in_process_ms (wall time per call), ratio, answer_KiB (the frame's size)
#include "headless_program.hpp"
#include "latencies.hpp"

#include "dispatch/support.hpp"
#include "notes/commands.hpp"
#include "domain/json/strict.hpp"
#include "lib/app_handle.hpp"
#include "storage/store.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

// The rows this benchmark calls: those of the modules it links.
namespace zel::test {
const lib::CommandIndex& command_rows() { return gathered_once({&notes::add_commands}); }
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
BENCHMARK(BM_TreeTrip10k)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
