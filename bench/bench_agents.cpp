// The agent event stream's reader: its parse rate over 10 MB of event stream, fed in pieces as
// the network hands them over, beside a plain line split of the same bytes (the least any
// reader of this stream must do).
#include "agents/stream.hpp"
#include "backend/http.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// About 10 MB of delta events of 20 to 40 characters (Portuguese text, some of it accented),
// with a status and a comment now and then, cut in pieces of 16 KiB.
const std::vector<std::string>& stream_pieces() {
    static const std::vector<std::string> pieces = [] {
        const std::string words[] = {"reunião", "prazo", "março", "decisão", "ação", "cliente", "entrega", "time"};
        std::string body;
        std::size_t n = 0;
        while (body.size() < 10 * 1000 * 1000) {
            std::string text;
            while (text.size() < 20 + n % 21) text += words[(n + text.size()) % 8] + " ";
            body += "data: {\"type\":\"delta\",\"text\":\"" + text + "\"}\n\n";
            if (n % 200 == 0) body += ": ping\n\ndata: {\"type\":\"status\",\"phase\":\"answering\"}\n\n";
            ++n;
        }
        std::vector<std::string> out;
        for (std::size_t at = 0; at < body.size(); at += 16 * 1024) out.push_back(body.substr(at, 16 * 1024));
        return out;
    }();
    return pieces;
}

std::int64_t total_bytes() {
    std::int64_t n = 0;
    for (const auto& p : stream_pieces()) n += static_cast<std::int64_t>(p.size());
    return n;
}

void BM_EventParser(benchmark::State& state) {
    const auto& pieces = stream_pieces();
    std::uint64_t events = 0;
    for (auto _ : state) {
        zel::agents::EventParser parser;
        for (const auto& piece : pieces) {
            parser.feed(piece);
            while (auto e = parser.pop()) benchmark::DoNotOptimize(e);
        }
        parser.finish();
        events += parser.counters().recognized;
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventParser)->Unit(benchmark::kMillisecond);

// The baseline: the same pieces split into lines, nothing read from them.
void BM_LineSplit(benchmark::State& state) {
    const auto& pieces = stream_pieces();
    for (auto _ : state) {
        zel::backend::LineSplitter split;
        std::size_t lines = 0;
        for (const auto& piece : pieces) split.feed(piece, [&](std::string_view) { ++lines; });
        split.finish([&](std::string_view) { ++lines; });
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * total_bytes());
}
BENCHMARK(BM_LineSplit)->Unit(benchmark::kMillisecond);

} // namespace
