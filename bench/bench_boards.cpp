// The boards core against the fake backend on loopback, each beside its honest baseline:
// - a 10 MiB image uploaded by `board_file_put` (read off its data URL, announced to the
//   backend, PUT to object storage) beside a bare base64 decode of the same payload and a bare
//   PUT of the same bytes to a presigned address;
// - `kanban_save` of a 20 MiB state through the dispatcher beside the bare decode and INSERT;
// - the relay's round trip (`board_api` GET "/boards") beside a bare HTTP request of the same
//   route with the same token;
// - the board folder tree (`board_folders`) of 10,000 folders and 100,000 placed boards: the
//   store's read beside the bare SELECTs of the same rows (in turns, on the thread's CPU
//   clock), and the whole command through the dispatcher.
#include "app/dispatch.hpp"
#include "backend/api.hpp"
#include "backend/http.hpp"
#include "dispatch/support.hpp"
#include "fake_backend/board_routes.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/object_storage.hpp"
#include "alternate.hpp"
#include "lib/app_handle.hpp"
#include "lib/base64.hpp"
#include "lib/clock.hpp"
#include "lib/runtime.hpp"
#include "signed_in.hpp"
#include "storage/store.hpp"
#include "support/run.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace zel;
using Json = lib::Json;

constexpr std::size_t image_bytes = 10'485'760;
constexpr std::size_t kanban_bytes = 20'971'520;

// A signed-in application with a store, the fake backend with its board routes, built once.
struct World {
    std::unique_ptr<fake::FakeBackend> fake;
    std::unique_ptr<fake::ObjectStorage> bucket;
    std::unique_ptr<fake::BoardServer> boards;
    std::shared_ptr<storage::Store> store;
    lib::AppHandle app = lib::AppHandle::create();
    std::string image;     // the raw bytes
    std::string data_url;  // "data:image/png;base64,…" of them
    std::string kanban;    // base64 of a 20 MiB state

    World() {
        fake = std::make_unique<fake::FakeBackend>();
        fake->keep_log(false);
        bucket = std::make_unique<fake::ObjectStorage>(*fake);
        boards = std::make_unique<fake::BoardServer>(*fake, *bucket);
        fake->route("GET", "/api/v1/boards", [](const fake::Request&) {
            return fake::Reply::json(200, R"({"boards":[{"id":"b1","kind":"kanban","title":"Lançamento"}]})");
        });
        bench::sign_in(app, *fake);
        store = storage::Store::open_temporary().value();
        app.manage(store);
        image.resize(image_bytes);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 2654435761u) >> 13);
        data_url = "data:image/png;base64," + lib::base64_encode(image);
        std::string state(kanban_bytes, '\0');
        for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<char>((i * 40503u) >> 7);
        kanban = lib::base64_encode(state);
    }

    // One call through the dispatcher, as a window makes it; the answer is waited for.
    lib::Reply call(const char* name, Json args) {
        test::Answers answers;
        lib::Call c;
        c.command = name;
        c.args = std::move(args);
        c.window_label = "main";
        c.respond = answers.collect();
        if (!app::dispatch(app, c) || !answers.wait_for(1)) std::abort();
        return answers.at(0);
    }
};

World& world() {
    static World* w = new World();
    return *w;
}

using test::run;

void BM_BoardFilePut10MiB(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        Json args = {{"boardId", "b1"}, {"fileId", "f1"}, {"dataUrl", w.data_url}};
        state.ResumeTiming();
        auto reply = w.call("board_file_put", std::move(args));
        if (!reply.ok) state.SkipWithError("o envio falhou");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_bytes));
}
BENCHMARK(BM_BoardFilePut10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the payload decoded, nothing else.
void BM_BareDecode10MiB(benchmark::State& state) {
    auto& w = world();
    const std::string_view payload = std::string_view(w.data_url).substr(w.data_url.find(',') + 1);
    for (auto _ : state) benchmark::DoNotOptimize(lib::base64_decode<std::string>(payload));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_bytes));
}
BENCHMARK(BM_BareDecode10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same bytes PUT to a presigned address, with nothing before it.
void BM_BarePut10MiB(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        backend::HttpRequest put;
        put.method = "PUT";
        put.url = w.bucket->presign("PUT", "bench/f1");
        put.route_class = backend::RouteClass::Transfer;
        put.headers.push_back({"Content-Type", "image/png"});
        put.body = w.image;
        state.ResumeTiming();
        auto stored = run(w.app, backend::send(std::move(put)));
        if (!stored || !stored->ok()) state.SkipWithError("o PUT falhou");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image_bytes));
}
BENCHMARK(BM_BarePut10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KanbanSave20MiB(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        Json args = {{"id", "kanban1"}, {"state", w.kanban}};
        state.ResumeTiming();
        auto reply = w.call("kanban_save", std::move(args));
        if (!reply.ok) state.SkipWithError("kanban_save falhou");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kanban_bytes));
}
BENCHMARK(BM_KanbanSave20MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the state decoded and written by the store, on the calling thread.
void BM_BareDecodeAndInsert20MiB(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        auto bytes = lib::base64_decode(w.kanban);
        if (!bytes || !w.store->kanban_save("kanban1", *bytes)) state.SkipWithError("a gravação falhou");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kanban_bytes));
}
BENCHMARK(BM_BareDecodeAndInsert20MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RelayRoundTrip(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        auto reply = w.call("board_api", Json{{"method", "GET"}, {"path", "/boards"}});
        if (!reply.ok) state.SkipWithError("board_api falhou");
    }
}
BENCHMARK(BM_RelayRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Baseline: the same route asked with a bare request and the same token, its body unread.
void BM_BareRequestOfTheRoute(benchmark::State& state) {
    auto& w = world();
    auto token = w.fake->issue_id_token("ana.souza@zel.app", 24 * 3600);
    for (auto _ : state) {
        backend::HttpRequest get;
        get.url = backend::api::url("/boards");
        get.headers.push_back({"Authorization", "Bearer " + token});
        auto reply = run(w.app, backend::send(std::move(get)));
        if (!reply || !reply->ok()) state.SkipWithError("o pedido falhou");
    }
}
BENCHMARK(BM_BareRequestOfTheRoute)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A store of 10,000 board folders (each under one of the earlier ones, or at the top) and
// 100,000 boards placed in them, built once.
struct FolderWorld {
    static constexpr int folders = 10'000;
    static constexpr int places = 100'000;
    std::shared_ptr<storage::Store> store;
    lib::AppHandle app = lib::AppHandle::create();

    FolderWorld() {
        store = storage::Store::open_temporary().value();
        app.manage(store);
        auto filled = store->transaction([](storage::Conn& c) -> storage::Result<void> {
            for (int i = 0; i < folders; ++i) {
                std::optional<std::string> parent;
                if (i % 10 != 0) parent = "pasta-" + std::to_string((i * 7919) % i);
                c.run("INSERT INTO board_folders (id, parent_id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, 1, 1)",
                      "pasta-" + std::to_string(i), parent, "Pasta " + std::to_string(i));
            }
            for (int i = 0; i < places; ++i)
                c.run("INSERT INTO board_places (id, folder_id) VALUES (?1, ?2)", "board-" + std::to_string(i),
                      "pasta-" + std::to_string(static_cast<std::int64_t>(i) * 104729 % folders));
            return {};
        });
        if (!filled) std::abort();
    }
};

FolderWorld& folder_world() {
    static FolderWorld* w = new FolderWorld();
    return *w;
}

void BM_BoardFoldersStoreBesideBareSelects(benchmark::State& state) {
    auto& w = folder_world();
    bench::alternate(
        state,
        [&] {
            auto tree = w.store->board_folders();
            return tree ? tree->folders.size() + tree->places.size() : 0;
        },
        [&] {
            std::size_t rows = 0;
            (void)w.store->read([&](storage::Conn& c) -> storage::Result<void> {
                auto f = c.prepare("SELECT id, parent_id, name, created_at_ms, updated_at_ms FROM board_folders");
                while (f.step()) {
                    benchmark::DoNotOptimize(f.text(0));
                    ++rows;
                }
                auto p = c.prepare("SELECT id, folder_id FROM board_places WHERE folder_id IS NOT NULL");
                while (p.step()) {
                    benchmark::DoNotOptimize(p.text(0));
                    ++rows;
                }
                return {};
            });
            return rows;
        });
}
BENCHMARK(BM_BoardFoldersStoreBesideBareSelects)->Unit(benchmark::kMillisecond);

// The whole command as a window calls it: the read, the JSON answer and the trip back.
void BM_BoardFoldersCommand(benchmark::State& state) {
    auto& w = folder_world();
    for (auto _ : state) {
        test::Answers answers;
        lib::Call c;
        c.command = "board_folders";
        c.args = Json::object();
        c.window_label = "main";
        c.respond = answers.collect();
        if (!app::dispatch(w.app, c) || !answers.wait_for(1) || !answers.at(0).ok) state.SkipWithError("board_folders falhou");
    }
}
BENCHMARK(BM_BoardFoldersCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
