// The chat's search for the AI as the store grows (10k, 100k and, with ZEL_BENCH_LARGE=1, 1M):
// over a meeting store (N meetings of 10 transcript segments, their notes) with the kinds
// transcript, notes and shared, and over a document store (N notebook notes) with the kind
// notebook; for a very common word and for the rare word. Each search runs beside the bare
// index query it starts with (`search_hits` with the same expression, limits and kinds), the
// two taking turns (alternate.hpp): their difference is the cost of building the excerpts
// (transcript reads, windows, best paragraphs, labels, the budget).
//
// Beside it, building the request body of a chat with 12 long stored messages and 8 stored
// documents, next to copying the same texts into a JSON object (the least any body costs).
#include "alternate.hpp"
#include "generated_store.hpp"

#include "chat/search.hpp"
#include "chat/request.hpp"
#include "lib/clock.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using namespace zel;
using namespace zel::bench;

struct Case {
    const char* label;
    const char* text;
};
const Case CASES[] = {{"common", "orçamento"}, {"rare", RARE_WORD}};

struct Store {
    const char* kind;
    std::vector<std::string> kinds;
    std::vector<std::string> index_kinds;
};
const Store STORES[] = {
    {"meetings", {"transcript", "notes", "shared"}, {"notes", "lousa_notes", "shared", "lousa_shared"}},
    {"documents", {"notebook"}, {"notebook", "lousa_notebook"}},
};

void BM_ChatSearch_ForTheAi(benchmark::State& state) {
    const auto& which = STORES[state.range(2)];
    auto& store = opened(which.kind, static_cast<int>(state.range(0)));
    const auto& c = CASES[state.range(1)];
    const auto expr = chat::search::search_query(c.text, std::nullopt).value();
    const bool transcripts = which.kinds.front() == "transcript";
    state.SetLabel(std::string(which.kind) + " " + c.label);
    alternate(
        state,
        [&] {
            auto r = chat::search::search(store, c.text, std::nullopt, which.kinds);
            if (!r) state.SkipWithError("buscar failed");
            return r ? r->size() : 0;
        },
        [&] {
            auto r = store.search_hits(expr, transcripts ? 24 : 0, 10, which.index_kinds);
            if (!r) state.SkipWithError("search_hits failed");
            return r ? r->documents.size() + r->transcript.size() : 0;
        });
}

void search_args(benchmark::internal::Benchmark* b) {
    for (int s = 0; s < 2; ++s)
        for (int n : sizes())
            for (int q = 0; q < 2; ++q) b->Args({n, q, s});
}

// ---- the request body ----------------------------------------------------------------------

std::string long_text(char c, std::size_t n) {
    std::string out;
    out.reserve(n);
    while (out.size() < n) out.append("palavra ").back() = c;
    out.resize(n);
    return out;
}

void BM_ChatRequestBody(benchmark::State& state) {
    auto store = storage::Store::open_in_memory(std::make_shared<lib::ManualClock>()).value();
    if (!store->chat_create("c", std::nullopt, "")) std::abort();
    for (int i = 0; i < 12; ++i) {
        std::vector<chat::AttachedDocument> docs;
        if (i < 8) docs.push_back({"doc" + std::to_string(i) + ".txt", "texto", "text/plain", 1, long_text('d', 24'000), false});
        if (!store->chat_append_with_files("c", i % 2 ? "assistant" : "user", long_text('m', 100'000), {}, {}, docs))
            std::abort();
    }
    const auto earlier = store->chat_messages("c").value();
    const auto files = store->chat_files("c").value();
    const std::vector<chat::DecodedImage> images;
    const std::vector<chat::AttachedDocument> documents;
    chat::Input in{"E agora?", "E agora?", &earlier, &images, &documents, &files, {}};
    alternate(
        state,
        [&] {
            auto request = chat::build_request(*store, in, nullptr);
            if (!request) state.SkipWithError("montar_pedido failed");
            return request ? request->body.dump().size() : 0;
        },
        [&] {
            lib::Json body = lib::Json::object();
            lib::Json history = lib::Json::array();
            for (const auto& m : earlier) history.push_back({{"content", m.text}, {"role", m.role}});
            lib::Json docs = lib::Json::array();
            for (const auto& f : files) docs.push_back({{"mime", f.mime}, {"name", f.name}, {"text", f.text}});
            body["files"] = std::move(docs);
            body["history"] = std::move(history);
            body["message"] = "E agora?";
            return body.dump().size();
        });
}

} // namespace

BENCHMARK(BM_ChatSearch_ForTheAi)->Apply(search_args)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ChatRequestBody)->Unit(benchmark::kMillisecond)->MinTime(0.5);
