// Plug-in engine lines on their way to a listening page: a million short lines and a thousand
// 1 MiB lines from the test engine, each through the line reader, UTF-8 check and the
// "plugin-motor" events to the event sink (one "motor.linha" a line); beside a bare read of the same bytes from the engine's pipe. Lines per
// second, and delivery times (from the engine's clock reading at the line's start to its
// arrival) as p50_us / p99_us / max_us.
//
// Preparing an engine package (64 MiB, and 512 MiB: the largest the program takes, 1 MiB under
// its limit for the tar and gzip headers; served over https by the in-process fake in 1 MiB pieces): downloaded, verified while it streams, written and unpacked; throughput and the
// heap's peak while it runs (it must not grow with the package), beside BLAKE2b of the same
// bytes and a plain write of them to a file.
#include "heap_peak.hpp"
#include "latencies.hpp"

#include "fake_backend/engine_routes.hpp"
#include "plugins/engine.hpp"
#include "plugins/options.hpp"
#include "signature/sign.hpp"
#include "support/build_paths.hpp"
#include "support/tar_writer.hpp"

#include <sodium.h>

#include <fcntl.h>
#include <fstream>

#include "lib/app_handle.hpp"
#include "lib/events.hpp"
#include "lib/process.hpp"
#include "lib/runtime.hpp"
#include "plugins/engine_processes.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace {

using namespace zel;
namespace ex = plugins::engine_processes;

// The small engine the plug-in tests start, from this build.
std::string test_engine() { return test::build_path("tests/zel-test-engine").string(); }

std::chrono::steady_clock::duration since_stamp(std::string_view line) {
    long long ns = 0;
    for (char c : line) {
        if (c < '0' || c > '9') break;
        ns = ns * 10 + (c - '0');
    }
    return std::chrono::steady_clock::now().time_since_epoch() - std::chrono::nanoseconds(ns);
}

// The page's side: every line timed as it arrives, and the engine's end.
class Page final : public lib::EventSink {
public:
    explicit Page(bench::Latencies& times) : times_(times) {}
    void emit(std::string_view event, const lib::Json& payload) override {
        if (event != "plugin-motor") return;
        const auto& event_kind = payload["evento"].get_ref<const std::string&>();
        if (event_kind == "motor.linha") {
            times_.add(since_stamp(payload["dados"]["linha"].get_ref<const std::string&>()));
            ++lines_;
        } else if (event_kind == "motor.fechou") {
            std::lock_guard lock(mutex_);
            closed_ = true;
            done_.notify_all();
        }
    }
    void emit_to(std::string_view, std::string_view, const lib::Json&) override {}
    void wait_closed() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return closed_; });
        closed_ = false;
    }
    std::size_t lines() const { return lines_; }

private:
    bench::Latencies& times_;
    std::size_t lines_ = 0; // the reader delivers in order, one read's lines at a time
    std::mutex mutex_;
    std::condition_variable done_;
    bool closed_ = false;
};

std::string steps(const benchmark::State& state) {
    return "stamped=" + std::to_string(state.range(0)) + ":" + std::to_string(state.range(1));
}

void BM_EngineLinesToAPage(benchmark::State& state) {
    bench::Latencies times;
    auto page = std::make_shared<Page>(times);
    lib::AppHandle app = lib::AppHandle::create();
    app.set_event_sink(page);
    ex::set_supervisor(app, test::build_path("zel-supervisor"));
    const auto data = std::filesystem::temp_directory_path();
    for (auto _ : state) {
        ex::EngineRequest request;
        request.args = {steps(state)};
        auto channel = ex::spawn(app, "bench", "pagina", request, test_engine(), data,
                               ex::notices_to_screen(app, "pagina"));
        if (!channel) {
            state.SkipWithError("the engine did not start");
            break;
        }
        page->wait_closed();
    }
    if (page->lines() != static_cast<std::size_t>(state.iterations() * state.range(0)))
        state.SkipWithError("lines went missing");
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1));
    times.report(state);
    app.shutdown();
}

// Baseline: the same engine, its output read straight from the pipe and split into lines.
void BM_BarePipeReadOfTheSameLines(benchmark::State& state) {
    bench::Latencies times;
    std::vector<char> buffer(8192);
    for (auto _ : state) {
        lib::Spawn s{.argv = {test_engine(), steps(state)}, .env = {}};
        auto child = lib::Child::start(s, test::build_path("zel-supervisor"));
        if (!child) {
            state.SkipWithError("the engine did not start");
            break;
        }
        const int out = child->take_stdout();
        std::string line;
        for (;;) {
            pollfd p{out, POLLIN, 0};
            ::poll(&p, 1, -1);
            const auto n = ::read(out, buffer.data(), buffer.size());
            if (n == 0 || (n < 0 && errno != EAGAIN)) break;
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[static_cast<std::size_t>(i)] == '\n') {
                    times.add(since_stamp(line));
                    line.clear();
                } else {
                    line += buffer[static_cast<std::size_t>(i)];
                }
            }
        }
        ::close(out);
        child->wait_blocking();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1));
    times.report(state);
}

// A package of `mib` MiB (incompressible, so the download is that size), its 1 MiB pieces; at
// 512 MiB and more, the largest package the program takes (its limit, headers and all).
std::vector<std::string> package_pieces(std::size_t mib, const std::filesystem::path& scratch) {
    std::string content(std::min<std::size_t>(mib << 20, plugins::engine::PACKAGE_LIMIT - (1 << 20)), '\0');
    randombytes_buf(content.data(), content.size());
    test::write_tar(scratch / "pacote.tar.gz", {test::TarEntry::file("motor", "m", 0755), test::TarEntry::file("dados", content)});
    std::string().swap(content);
    std::ifstream in(scratch / "pacote.tar.gz", std::ios::binary);
    std::vector<std::string> pieces;
    for (;;) {
        std::string piece(1 << 20, '\0');
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        piece.resize(static_cast<std::size_t>(in.gcount()));
        if (piece.empty()) break;
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

void BM_PrepareAnEnginePackage(benchmark::State& state) {
    const auto scratch = std::filesystem::temp_directory_path() / ("zel-bench-motor-" + std::to_string(::getpid()));
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    auto pieces = package_pieces(static_cast<std::size_t>(state.range(0)), scratch);
    std::uint64_t size = 0;
    auto key = signature::generate_key_pair();
    signature::Signer signer(key.secret_key);
    for (const auto& p : pieces) {
        signer.update(p);
        size += p.size();
    }
    const auto sig = signer.finish("zel-plugin=bench versao=1.0.0 plataforma=linux-x86_64");
    fake::FakeBackend fake;
    fake::EngineServer server(fake);
    server.site("bench", "1.0.0", "motor");
    server.publish("bench", "1.0.0", "", sig);
    std::ofstream(scratch / "cert.pem") << fake.https_certificate_pem();
    ::setenv("ZEL_PLUGIN_CERT", (scratch / "cert.pem").c_str(), 1);
    ::setenv("APPDATA", (scratch / "appdata").c_str(), 1);
    plugins::Options options;
    options.engine_key = signature::public_key_base64(key.public_key);
    lib::AppHandle app = lib::AppHandle::create({.features = {lib::feature_options(std::move(options))}});
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(scratch / "appdata");
        fake::Reply reply;
        reply.status = 200;
        reply.headers.push_back({"Content-Length", std::to_string(size)});
        reply.chunks.emplace();
        for (const auto& p : pieces) reply.chunks->push_back({p, std::chrono::milliseconds(0)});
        fake.once("GET", fake::EngineServer::package_path("bench", "1.0.0"), std::move(reply));
        state.ResumeTiming();
        bench::HeapPeak heap(std::chrono::milliseconds(5));
        auto task = plugins::engine::prepare(app, "bench", {"1.0.0", "motor", server.base("bench")}, {}, {});
        auto done = boost::asio::co_spawn(app.runtime().executor(), std::move(task), boost::asio::use_future).get();
        peak = std::max(peak, heap.stop());
        if (!done) {
            state.SkipWithError(std::string(done.error().code()).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    state.counters["peak_heap_MiB"] = peak / (1024.0 * 1024.0);
    app.shutdown();
    std::filesystem::remove_all(scratch);
}

// Baseline: BLAKE2b-512 of the same bytes and a plain write of them to a file, then flushed.
void BM_HashAndWriteOfTheSameBytes(benchmark::State& state) {
    const auto scratch = std::filesystem::temp_directory_path() / ("zel-bench-hash-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    const auto pieces = package_pieces(static_cast<std::size_t>(state.range(0)), scratch);
    std::uint64_t size = 0;
    for (const auto& p : pieces) size += p.size();
    double peak = 0;
    for (auto _ : state) {
        bench::HeapPeak heap(std::chrono::milliseconds(5));
        crypto_generichash_state hash;
        crypto_generichash_init(&hash, nullptr, 0, 64);
        const int fd = ::open((scratch / "copia").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (const auto& p : pieces) {
            crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(p.data()), p.size());
            if (::write(fd, p.data(), p.size()) != static_cast<ssize_t>(p.size())) state.SkipWithError("write");
        }
        ::fsync(fd);
        ::close(fd);
        unsigned char out[64];
        crypto_generichash_final(&hash, out, sizeof out);
        benchmark::DoNotOptimize(out);
        peak = std::max(peak, heap.stop());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    state.counters["peak_heap_MiB"] = peak / (1024.0 * 1024.0);
    std::filesystem::remove_all(scratch);
}

} // namespace

BENCHMARK(BM_PrepareAnEnginePackage)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_HashAndWriteOfTheSameBytes)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EngineLinesToAPage)->Args({1'000'000, 32})->Args({1'000, 1 << 20})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarePipeReadOfTheSameLines)
    ->Args({1'000'000, 32})
    ->Args({1'000, 1 << 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
