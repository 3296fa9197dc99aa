// The boards core against the fake backend on loopback, each beside its honest baseline:
// - a 10 MiB image uploaded by `board_file_put` (read off its data URL, announced to the
//   backend, PUT to object storage) beside a bare base64 decode of the same payload and a bare
//   PUT of the same bytes to a presigned address;
// - `kanban_save` of a 20 MiB state through the dispatcher beside the bare decode and INSERT;
// - the relay's round trip (`board_api` GET "/boards") beside a bare HTTP request of the same
//   route with the same token;
// - the number of boards growing (10,000, 100,000 and 1,000,000), for what the boards column and
//   home ask of the core per board:
//   - the list (`board_api` GET "/boards") from the page's call frame to the answer frame the
//     page receives, beside the bare request of the same route with its body parsed and written
//     as an answer (in turns, wall time: the relay spans threads); a list over the API's reply
//     cap is reported as refused;
//   - the board folder tree (`board_folders`) with a folder for every 10 boards and every board
//     placed: the store's read beside the bare SELECTs of the same rows (in turns, on the
//     thread's CPU clock), and the whole command from the call frame to the answer frame.
#include "backend/api.hpp"
#include "backend/http.hpp"
#include "dispatch/support.hpp"
#include "boards/commands.hpp"
#include "whiteboard_images/commands.hpp"
#include "local_boards/commands.hpp"
#include "fake_backend/board_routes.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/object_storage.hpp"
#include "alternate.hpp"
#include "lib/app_handle.hpp"
#include "lib/base64.hpp"
#include "lib/clock.hpp"
#include "lib/runtime.hpp"
#include "domain/json/strict.hpp"
#include "shell/pages.hpp"
#include "signed_in.hpp"
#include "storage/store.hpp"
#include "support/run.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>

// The rows this benchmark calls: those of the modules it links.
namespace zel::test {
const lib::CommandIndex& command_rows() { return gathered_once({&boards::add_commands, &whiteboard_images::add_commands, &local_boards::add_commands}); }
} // namespace zel::test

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
        if (!lib::dispatch(test::command_rows(), app, c) || !answers.wait_for(1)) std::abort();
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

// ---- growth with the number of boards ----

// One call as the page sends it, from its frame to the answer frame it receives.
std::string call_frame_trip(lib::AppHandle& app, std::string_view frame) {
    auto answered = std::make_shared<std::promise<std::string>>();
    auto answer = answered->get_future();
    auto call = shell::decode_call(std::string(frame), "main", 1, [answered](std::string text) { answered->set_value(std::move(text)); });
    if (!call || !lib::dispatch(test::command_rows(), app, *call) || answer.wait_for(std::chrono::minutes(5)) != std::future_status::ready)
        std::abort();
    return answer.get();
}

// The backend's list of `boards` boards, each with its owner as the one member.
std::string board_list_body(int boards) {
    std::string body = R"({"boards":[)";
    body.reserve(static_cast<std::size_t>(boards) * 240 + 16);
    for (int i = 0; i < boards; ++i) {
        const auto n = std::to_string(i);
        if (i > 0) body += ',';
        body += R"({"id":"board-)" + n + R"(","kind":")" + (i % 4 == 0 ? "lousa" : "kanban") + R"(","title":"Board )" + n +
                R"(","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-02T00:00:00Z","ownerEmail":"ana.souza@zel.app",)"
                R"("members":[{"email":"ana.souza@zel.app","name":"Ana Souza"}]})";
    }
    return body + "]}";
}

// A signed-in application and a fake backend whose board list is set per size.
struct ListWorld {
    std::unique_ptr<fake::FakeBackend> fake = std::make_unique<fake::FakeBackend>();
    lib::AppHandle app = lib::AppHandle::create();
    std::string token;
    std::mutex mutex;
    std::shared_ptr<const std::string> list = std::make_shared<const std::string>(R"({"boards":[]})");

    ListWorld() {
        fake->keep_log(false);
        fake->route("GET", "/api/v1/boards", [this](const fake::Request&) {
            std::lock_guard lock(mutex);
            return fake::Reply::json(200, *list);
        });
        bench::sign_in(app, *fake);
        token = fake->issue_id_token("ana.souza@zel.app", 24 * 3600);
    }
    void serve(int boards) {
        auto body = std::make_shared<const std::string>(board_list_body(boards));
        std::lock_guard lock(mutex);
        list = std::move(body);
    }
};

ListWorld& list_world() {
    static ListWorld* w = new ListWorld();
    return *w;
}

void BM_BoardListGrowth(benchmark::State& state) {
    auto& w = list_world();
    const auto boards = static_cast<int>(state.range(0));
    w.serve(boards);
    const std::string frame = R"({"id":1,"cmd":"board_api","args":{"method":"GET","path":"/boards"}})";
    std::size_t answer_bytes = 0;
    // Refused above the reply cap: said once, not measured.
    if (call_frame_trip(w.app, frame).starts_with(R"({"id":1,"err")")) {
        const auto why = "refused: the list is over the API's reply cap (" +
                         std::to_string(backend::limits_of(backend::RouteClass::Api).reply_bytes >> 20) + " MiB)";
        state.SkipWithError(why.c_str());
        return;
    }
    bench::alternate_wall(
        state, "relay",
        [&] {
            answer_bytes = call_frame_trip(w.app, frame).size();
            return answer_bytes;
        },
        [&] {
            backend::HttpRequest get;
            get.url = backend::api::url("/boards");
            get.headers.push_back({"Authorization", "Bearer " + w.token});
            auto reply = run(w.app, backend::send(std::move(get)));
            if (!reply || !reply->ok()) std::abort();
            auto parsed = json::parse(reply->body);
            if (!parsed) std::abort();
            lib::Json answer = lib::Json::object();
            answer["id"] = 1;
            answer["ok"] = std::move(*parsed);
            return json::write(answer).size();
        });
    state.counters["boards"] = boards;
    state.counters["answer_MB"] = static_cast<double>(answer_bytes) / 1e6;
}
BENCHMARK(BM_BoardListGrowth)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(6);

// A store with `places` boards placed in a folder each, a folder for every 10 boards (each
// under one of the earlier ones, or at the top), built once per size.
struct FolderWorld {
    std::shared_ptr<storage::Store> store;
    lib::AppHandle app = lib::AppHandle::create();

    explicit FolderWorld(int places) {
        const int folders = places / 10;
        store = storage::Store::open_temporary().value();
        app.manage(store);
        auto filled = store->transaction([&](storage::Conn& c) -> storage::Result<void> {
            for (int i = 0; i < folders; ++i) {
                std::optional<std::string> parent;
                if (i % 10 != 0) parent = "pasta-" + std::to_string((static_cast<std::int64_t>(i) * 7919) % i);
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

FolderWorld& folder_world(int places) {
    static std::map<int, FolderWorld*> worlds;
    auto& w = worlds[places];
    if (!w) w = new FolderWorld(places);
    return *w;
}

void BM_BoardFoldersStoreBesideBareSelects(benchmark::State& state) {
    auto& w = folder_world(static_cast<int>(state.range(0)));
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
BENCHMARK(BM_BoardFoldersStoreBesideBareSelects)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The whole command as a window calls it: from the call frame, the read, the answer frame.
void BM_BoardFoldersCommand(benchmark::State& state) {
    auto& w = folder_world(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) bytes = call_frame_trip(w.app, R"({"id":1,"cmd":"board_folders","args":{}})").size();
    state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_BoardFoldersCommand)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
