// Plug-in engine lines on their way to a listening page: a million short lines and a thousand
// 1 MiB lines from the test engine, each through the line reader, UTF-8 check and the
// "plugin-motor" event to the event sink; beside a bare read of the same bytes from the
// engine's pipe. Lines per second, and delivery times (from the engine's clock reading at the
// line's start to its arrival) as p50_us / p99_us / max_us.
#include "latencies.hpp"

#include "lib/app_handle.hpp"
#include "lib/events.hpp"
#include "lib/process.hpp"
#include "plugins/execucao.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace {

using namespace zel;
namespace ex = plugins::execucao;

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
        const auto& evento = payload["evento"].get_ref<const std::string&>();
        if (evento == "motor.linha") {
            times_.add(since_stamp(payload["dados"]["linha"].get_ref<const std::string&>()));
            ++lines_;
        } else if (evento == "motor.fechou") {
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
    std::size_t lines_ = 0; // the reader delivers in order, one line at a time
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
    lib::AppHandle app;
    app.set_event_sink(page);
    const auto dados = std::filesystem::temp_directory_path();
    for (auto _ : state) {
        ex::PedidoDoMotor pedido;
        pedido.args = {steps(state)};
        auto canal = ex::subir(app, "bench", "pagina", pedido, ZEL_BENCH_TEST_ENGINE, dados,
                               ex::avisos_para_a_tela(app, "pagina"));
        if (!canal) {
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
        lib::Spawn s{.argv = {ZEL_BENCH_TEST_ENGINE, steps(state)}, .env = {}};
        auto child = lib::Child::start(s);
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

} // namespace

BENCHMARK(BM_EngineLinesToAPage)->Args({1'000'000, 32})->Args({1'000, 1 << 20})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarePipeReadOfTheSameLines)
    ->Args({1'000'000, 32})
    ->Args({1'000, 1 << 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
