// Reading a large attachment (a 20 MiB Word document, spreadsheet and PDF made here) in the
// extraction program, against the same reading in this process (the baseline), and the
// program's start alone (a tiny text file). Counters: the child's peak resident memory (the
// kernel's high-water mark of the children waited for) and, for the baseline, the heap's peak.
//
//   bench_attachments --benchmark_counters_tabular=true
#include "chat/attachments.hpp"
#include "chat/documents.hpp"
#include "chat/extractor.hpp"
#include "heap_peak.hpp"
#include "support/build_paths.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <random>

namespace {

using namespace zel::test::documents;

// Text that does not compress away: words from a fixed seed (ASCII, so any cut is whole
// characters).
std::string words(std::size_t bytes) {
    static const char* list[] = {"reuniao", "orcamento", "projeto", "cliente", "prazo", "entrega", "equipe", "relatorio"};
    std::mt19937 random(7);
    std::string out;
    while (out.size() < bytes) {
        out += list[random() % 8];
        out += ' ';
    }
    return out;
}

std::string noise(std::size_t bytes) {
    std::mt19937 random(11);
    std::string out(bytes, '\0');
    for (auto& c : out) c = static_cast<char>(random());
    return out;
}

const Bytes& big_docx() {
    static const Bytes file = [] {
        std::string body;
        const auto text = words(2 << 20);
        for (std::size_t at = 0; at < text.size(); at += 400)
            body += "<w:p><w:r><w:t>" + text.substr(at, 400) + "</w:t></w:r></w:p>";
        // Incompressible filler up to 20 MiB, as images make real documents large.
        return zip({{"word/document.xml", std::string("<w:document ") + W + "><w:body>" + body + "</w:body></w:document>"},
                    {"word/media/image1.bin", noise(18u << 20)}});
    }();
    return file;
}

const Bytes& big_xlsx() {
    static const Bytes file = [] {
        std::string rows;
        const auto text = words(4 << 20);
        for (std::size_t at = 0, r = 1; at < text.size(); at += 60, ++r)
            rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"inlineStr\"><is><t>" + text.substr(at, 60) +
                    "</t></is></c><c><v>" + std::to_string(r) + "</v></c></row>";
        // Filler up to 20 MiB, as in the Word document.
        return xlsx({{"name=\"Dados\"", false, rows}}, "", {{"xl/media/image1.bin", noise(18u << 20)}});
    }();
    return file;
}

const Bytes& big_pdf() {
    static const Bytes file = [] {
        std::vector<std::vector<std::string>> pages;
        const auto text = words(1 << 20);
        for (std::size_t at = 0; at < text.size();) {
            std::vector<std::string> lines;
            for (int l = 0; l < 30 && at < text.size(); ++l, at += 70) lines.push_back(text.substr(at, 70));
            pages.push_back(std::move(lines));
        }
        return pdf(pages, 2400); // a picture of noise brings it near 20 MiB
    }();
    return file;
}

zel::chat::Extractor& extrator() {
    static zel::chat::Extractor e([] {
        auto o = zel::chat::Extractor::default_program();
        o.program = zel::test::build_path("zel-arquivos");
        o.memory = rlim_t{2} << 30;
        return o;
    }());
    return e;
}

double children_peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void in_child(benchmark::State& state, const char* name, const Bytes& file) {
    for (auto _ : state) {
        auto extracted = extrator().read_now(name, file);
        if (!extracted) state.SkipWithError(extracted.error().value.c_str());
        benchmark::DoNotOptimize(extracted);
    }
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1 << 20);
    state.counters["child_peak_rss_MiB"] = children_peak_mib();
}

void in_process(benchmark::State& state, const char* name, const Bytes& file) {
    double peak = 0;
    for (auto _ : state) {
        zel::bench::HeapPeak heap;
        auto extracted = zel::chat::attachments::read_attachment(name, file);
        peak = std::max(peak, heap.stop());
        if (!extracted) state.SkipWithError(extracted.error().value.c_str());
        benchmark::DoNotOptimize(extracted);
    }
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1 << 20);
    state.counters["peak_heap_MiB"] = peak / (1 << 20);
}

void BM_ChildDocx(benchmark::State& s) { in_child(s, "a.docx", big_docx()); }
void BM_InProcessDocx(benchmark::State& s) { in_process(s, "a.docx", big_docx()); }
void BM_ChildXlsx(benchmark::State& s) { in_child(s, "a.xlsx", big_xlsx()); }
void BM_InProcessXlsx(benchmark::State& s) { in_process(s, "a.xlsx", big_xlsx()); }
void BM_ChildPdf(benchmark::State& s) { in_child(s, "a.pdf", big_pdf()); }
void BM_InProcessPdf(benchmark::State& s) { in_process(s, "a.pdf", big_pdf()); }
void BM_ChildStartOnly(benchmark::State& s) { in_child(s, "a.txt", bytes_of("oi")); }

BENCHMARK(BM_ChildDocx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InProcessDocx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InProcessXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InProcessPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildStartOnly)->Unit(benchmark::kMillisecond);

} // namespace
