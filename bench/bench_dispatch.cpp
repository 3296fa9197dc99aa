// Dispatch in-process: frame arguments read once, name match, argument decoding, body,
// encoding, answer; beside its baseline, the same body called on the same arguments read
// by hand. An asynchronous command includes the hop to the runtime and back.
#include "app/command_table.hpp"
#include "app/dispatch.hpp"
#include "lib/dispatch.hpp"
#include "latencies.hpp"
#include "lib/command.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

using zel::lib::Json;

struct Page {
    std::int64_t started_at_ms = 0;
    std::string id;
    // The body takes an absent list as empty, so it adds nothing to the count.
    std::optional<std::vector<std::string>> project_ids;
};
// The JSON keys are camelCase while the members are not, so the keys here must stay in step with
// args_text; both the hand-read baseline and the dispatched rows decode a Page from that text.
constexpr auto describe(zel::json::Tag<Page>) {
    return zel::json::record<Page>("Page", zel::json::required("startedAtMs", &Page::started_at_ms),
                                   zel::json::required("id", &Page::id),
                                   zel::json::optional("projectIds", &Page::project_ids));
}

// The outer keys "page" and "limit" are repeated in the argument lists of the rows and in the
// baseline's find calls, whose results are dereferenced unchecked; rename a key in all of these
// places together.
const char* const args_text = R"({"page":{"startedAtMs":1700000000000,"id":"m-123","projectIds":["p1","p2"]},"limit":20})";

// For args_text the result is 27: 5 characters in "m-123", 2 project ids and the limit of 20.
zel::lib::Outcome<std::size_t> count_page(Page page, std::optional<std::uint32_t> limit) {
    return page.id.size() + page.project_ids.value_or(std::vector<std::string>{}).size() + limit.value_or(0);
}
// There is no co_await inside, so the body itself does not suspend and the time above the
// immediate command comes from running it asynchronously.
boost::asio::awaitable<zel::lib::Outcome<std::size_t>> count_page_later(Page page, std::optional<std::uint32_t> limit) {
    co_return count_page(std::move(page), limit);
}
// The same body taking the application handle too, as most asynchronous commands do.
boost::asio::awaitable<zel::lib::Outcome<std::size_t>> count_page_with_app(zel::lib::AppHandle app, Page page,
                                                                          std::optional<std::uint32_t> limit) {
    benchmark::DoNotOptimize(app.stopping());
    co_return count_page(std::move(page), limit);
}

void answer_sink(zel::lib::Reply reply) { benchmark::DoNotOptimize(reply.value); }

zel::lib::Call make_call(const char* name) {
    zel::lib::Call call;
    call.command = name;
    // The text is parsed anew for each call, inside the timed span, which matches the one parse
    // the baseline makes.
    call.args = zel::json::parse(args_text).value();
    call.window_label = "main";
    call.respond = answer_sink;
    return call;
}

// Baseline: one parse of the same text, the record read by hand, the body, the result written.
void BM_BodyOnArgumentsReadByHand(benchmark::State& state) {
    zel::bench::Latencies times;
    for (auto _ : state) {
        // The timer object lives until the end of the iteration, so all that follows in the loop
        // body counts towards the sample.
        auto timed = times.start();
        auto args = zel::json::parse(args_text).value();
        auto page = zel::json::from_value<Page>(*zel::json::find(args, "page")).value();
        auto limit = zel::json::from_value<std::optional<std::uint32_t>>(*zel::json::find(args, "limit")).value();
        auto out = count_page(std::move(page), limit);
        benchmark::DoNotOptimize(Json(*out));
    }
    times.report(state);
}
BENCHMARK(BM_BodyOnArgumentsReadByHand);

void BM_DispatchDecodedArgument(benchmark::State& state) {
    // Static, so the row is built once although the library may enter this function several times
    // while it settles the iteration count.
    static const auto row = zel::lib::command<&count_page>("bench_count_page", zel::lib::immediate, zel::lib::Area::Shell, {"page", "limit"});
    zel::lib::AppHandle app = zel::lib::AppHandle::create();
    zel::bench::Latencies times;
    for (auto _ : state) {
        auto timed = times.start();
        auto call = make_call("bench_count_page");
        zel::lib::run(row, app, call);
    }
    times.report(state);
}
BENCHMARK(BM_DispatchDecodedArgument);

// One asynchronous call after another through the dispatcher, each waited for.
void dispatch_async(benchmark::State& state, const zel::lib::Command& row) {
    zel::lib::AppHandle app = zel::lib::AppHandle::create();
    std::atomic<int> answered{0};
    zel::bench::Latencies times;
    for (auto _ : state) {
        auto timed = times.start();
        auto call = make_call(std::string(row.name).c_str());
        // This replaces answer_sink before the call runs. Capturing the counter by reference works
        // because each iteration waits for its answer, so the counter outlives the callback's use
        // of it.
        call.respond = [&answered](zel::lib::Reply reply) {
            benchmark::DoNotOptimize(reply.value);
            answered.fetch_add(1, std::memory_order_release);
        };
        // Read before run: an answer may arrive before run returns, and a later read would already
        // include it and leave the loop below spinning forever. With 41 read here, the loop ends
        // once the counter shows 42.
        int before = answered.load(std::memory_order_acquire);
        zel::lib::run(row, app, call);
        while (answered.load(std::memory_order_acquire) == before) std::this_thread::yield();
    }
    times.report(state);
}

void BM_DispatchAsyncCommand(benchmark::State& state) {
    static const auto row =
        zel::lib::command<&count_page_later>("bench_count_later", zel::lib::async, zel::lib::Area::Shell, {"page", "limit"});
    dispatch_async(state, row);
}
// Wall time, because the work happens partly off this thread and its CPU time would not show the
// whole round trip.
BENCHMARK(BM_DispatchAsyncCommand)->UseRealTime();

// Beside the one above: the body takes the application handle as well.
void BM_DispatchAsyncCommandTakingTheHandle(benchmark::State& state) {
    static const auto row = zel::lib::command<&count_page_with_app>("bench_count_with_app", zel::lib::async,
                                                                    zel::lib::Area::Shell, {"page", "limit"});
    dispatch_async(state, row);
}
BENCHMARK(BM_DispatchAsyncCommandTakingTheHandle)->UseRealTime();

void BM_UnknownName(benchmark::State& state) {
    zel::lib::AppHandle app = zel::lib::AppHandle::create();
    for (auto _ : state) {
        // Building the call, with its parse of args_text, is part of the measured time here too.
        auto call = make_call("meeting_classification_hiddeN");
        benchmark::DoNotOptimize(zel::app::dispatch(app, call));
    }
}
BENCHMARK(BM_UnknownName);

} // namespace
