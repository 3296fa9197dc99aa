// A plug-in's data space at its limits: a write with 10,000 keys holding 50 MiB (the write
// checks the plug-in's byte and key totals in its transaction) beside a bare upsert of the
// same row, and the listing of 10,000 keys beside the bare SELECT.
#include "generated_store.hpp"

#include "plugins/data.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using namespace zel;
using namespace zel::bench;
using storage::Store;

constexpr int keys = 10'000;
constexpr std::size_t value_bytes = 5'000; // 10,000 × 5,000 = 50,000,000 bytes of text

std::string key_of(int i) { return "dados/k" + std::to_string(i); }

// One full plug-in, made once per process in a temporary store.
Store& full_store() {
    static auto store = [] {
        auto s = Store::open_temporary();
        if (!s) std::abort();
        const std::string text = "\"" + std::string(value_bytes - 2, 'v') + "\"";
        for (int i = 0; i < keys; ++i)
            if (!(*s)->write_plugin_data("cheio", key_of(i), text, 52'428'800, 10'000).value()) std::abort();
        return std::move(*s);
    }();
    return *store;
}

void BM_PluginDataWriteAtTheLimits(benchmark::State& state) {
    auto& store = full_store();
    const lib::Json value = std::string(value_bytes - 2, 'w');
    for (auto _ : state) {
        auto written = plugins::data::write_plugin_data(store, "cheio", key_of(4'242), value);
        if (!written) state.SkipWithError("write refused");
    }
}
BENCHMARK(BM_PluginDataWriteAtTheLimits)->Unit(benchmark::kMicrosecond);

void BM_PluginDataWriteAtTheLimits_BareUpsert(benchmark::State& state) {
    RawConnection raw(full_store().file());
    const std::string text = "\"" + std::string(value_bytes - 2, 'w') + "\"";
    for (auto _ : state) {
        raw.conn().run("INSERT INTO plugin_dados (plugin, chave, valor, updated_at_ms) VALUES (?1, ?2, ?3, 1) "
                       "ON CONFLICT (plugin, chave) DO UPDATE SET valor = excluded.valor, updated_at_ms = 1",
                       std::string("cheio"), key_of(4'242), text);
    }
}
BENCHMARK(BM_PluginDataWriteAtTheLimits_BareUpsert)->Unit(benchmark::kMicrosecond);

void BM_PluginDataList(benchmark::State& state) {
    auto& store = full_store();
    for (auto _ : state) {
        auto list = plugins::data::list_plugin_data(store, "cheio", "dados/");
        if (!list || list->size() != keys) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_PluginDataList)->Unit(benchmark::kMillisecond);

void BM_PluginDataList_BareSelect(benchmark::State& state) {
    RawConnection raw(full_store().file());
    for (auto _ : state) {
        auto st = raw.conn().query("SELECT chave FROM plugin_dados WHERE plugin = ?1 ORDER BY chave", std::string("cheio"));
        std::vector<std::string> out;
        while (st.step()) out.push_back(st.text(0));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PluginDataList_BareSelect)->Unit(benchmark::kMillisecond);

} // namespace
