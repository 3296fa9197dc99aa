// Dispatch of a small immediate command in-process: name match, decoding, body, encoding, answer.
#include "lib/commands.hpp"

#include <benchmark/benchmark.h>

namespace {

void answer_sink(zel::lib::Reply reply) { benchmark::DoNotOptimize(reply.json.data()); }

void BM_DispatchAppVersion(benchmark::State& state) {
    zel::lib::AppHandle app;
    for (auto _ : state) {
        zel::lib::Call call{"app_version", R"({"meetingId":"m1"})", "main", answer_sink};
        benchmark::DoNotOptimize(zel::lib::dispatch(app, call));
    }
}
BENCHMARK(BM_DispatchAppVersion);

// Decoding a record argument and a refusal (the body is not reached).
void BM_DispatchRefusedRecord(benchmark::State& state) {
    zel::lib::AppHandle app;
    for (auto _ : state) {
        zel::lib::Call call{"notifications_show", R"({"aviso":{"id":"a","titulo":"t","corpo":"x","som":"no"}})", "main",
                            answer_sink};
        benchmark::DoNotOptimize(zel::lib::dispatch(app, call));
    }
}
BENCHMARK(BM_DispatchRefusedRecord);

void BM_UnknownName(benchmark::State& state) {
    zel::lib::AppHandle app;
    for (auto _ : state) {
        zel::lib::Call call{"meeting_classification_hiddeN", "{}", "main", answer_sink};
        benchmark::DoNotOptimize(zel::lib::dispatch(app, call));
    }
}
BENCHMARK(BM_UnknownName);

} // namespace
