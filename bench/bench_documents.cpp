// Notebook and chat search over a large store (100,000 notes, 1,000,000 chat messages),
// each beside the bare SQL statement it runs, to show what the store adds on top.
// The store is built once per run (it takes a while); ZEL_BENCH_ESCALA=0.1 builds a tenth.
#include "storage/store.hpp"
#include "storage/texto.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using zel::storage::Conn;
using zel::storage::Store;

const std::vector<std::string>& vocabulario() {
    static const std::vector<std::string> palavras = [] {
        std::vector<std::string> out = {"reunião", "orçamento", "cliente", "projeto", "prazo",   "entrega", "equipe",
                                        "contrato", "relatório", "ação",    "decisão", "próximo", "semana",  "meta",
                                        "venda",    "produto",   "suporte", "análise", "risco",   "plano"};
        // A long tail of rarer words.
        for (int i = 0; i < 2000; ++i) out.push_back("termo" + std::to_string(i));
        return out;
    }();
    return palavras;
}

std::string frase(std::mt19937& rng, int palavras) {
    const auto& v = vocabulario();
    // Skewed choice: the first words are common, the tail is rare.
    std::geometric_distribution<int> comum(0.08);
    std::string out;
    for (int i = 0; i < palavras; ++i) {
        if (i > 0) out += ' ';
        out += v[static_cast<std::size_t>(comum(rng)) % v.size()];
    }
    return out;
}

Store& loja() {
    static std::shared_ptr<Store> store = [] {
        double escala = 1.0;
        if (const char* e = std::getenv("ZEL_BENCH_ESCALA")) escala = std::atof(e);
        const auto notas = static_cast<int>(100'000 * escala);
        const auto mensagens = static_cast<int>(1'000'000 * escala);
        auto opened = Store::open_temporary();
        if (!opened) std::abort();
        auto s = *opened;
        std::mt19937 rng(42);
        auto ok = s->transaction([&](Conn& c) {
            auto nota = c.prepare("INSERT INTO notebook_notes (id, folder_id, title, body, created_at_ms, updated_at_ms) "
                                  "VALUES (?1, NULL, ?2, ?3, 0, 0)");
            for (int i = 0; i < notas; ++i) {
                nota.reset().clear_bindings();
                nota.bind_all("nota-" + std::to_string(i), frase(rng, 4), frase(rng, 120));
                nota.run();
            }
            const int chats = std::max(1, mensagens / 50);
            auto chat = c.prepare("INSERT INTO chats (id, folder_id, title, created_at_ms, updated_at_ms) "
                                  "VALUES (?1, NULL, '', 0, 0)");
            for (int i = 0; i < chats; ++i) {
                chat.reset().clear_bindings();
                chat.bind_all("chat-" + std::to_string(i));
                chat.run();
            }
            auto msg = c.prepare("INSERT INTO chat_messages (chat_id, role, text, at_ms) VALUES (?1, 'user', ?2, 0)");
            for (int i = 0; i < mensagens; ++i) {
                msg.reset().clear_bindings();
                msg.bind_all("chat-" + std::to_string(i % chats), frase(rng, 30));
                msg.run();
            }
        });
        if (!ok) std::abort();
        return s;
    }();
    return *store;
}

const char* const CONSULTAS[] = {"orçamento", "termo1234", "reuniao cliente prazo"};

std::string expressao(int i) { return zel::storage::busca::filtro_fts(CONSULTAS[i]).value(); }

void BM_NotebookSearch(benchmark::State& state) {
    auto& s = loja();
    auto expr = expressao(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto hits = s.notebook_search(expr, 200);
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(CONSULTAS[state.range(0)]);
}

void BM_NotebookSearchBareSql(benchmark::State& state) {
    auto& s = loja();
    auto expr = expressao(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto n = s.with_conn([&](Conn& c) {
            auto st = c.query("SELECT i.ref_id, snippet(busca_documentos, 0, char(2), char(3), '…', 12) "
                              "FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid "
                              "WHERE busca_documentos MATCH ?1 AND i.tipo = 'notebook' "
                              "ORDER BY bm25(busca_documentos) LIMIT 200",
                              expr);
            int rows = 0;
            while (st.step()) ++rows;
            return rows;
        });
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel(CONSULTAS[state.range(0)]);
}

void BM_ChatSearch(benchmark::State& state) {
    auto& s = loja();
    auto expr = expressao(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto hits = s.chat_search(expr, 200);
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(CONSULTAS[state.range(0)]);
}

void BM_ChatSearchBareSql(benchmark::State& state) {
    auto& s = loja();
    auto expr = expressao(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto n = s.with_conn([&](Conn& c) {
            auto st = c.query("SELECT d.rowid, snippet(busca_documentos, 0, char(2), char(3), '…', 12) "
                              "FROM busca_documentos d WHERE busca_documentos MATCH ?1 "
                              "ORDER BY bm25(busca_documentos) LIMIT 200",
                              expr);
            int rows = 0;
            while (st.step()) ++rows;
            return rows;
        });
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel(CONSULTAS[state.range(0)]);
}

BENCHMARK(BM_NotebookSearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotebookSearchBareSql)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatSearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatSearchBareSql)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
