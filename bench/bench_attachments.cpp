// Reading a large attachment as a page sends it: `chat_read_file` with the document as base64 in
// one frame over the headless shell's socket of the real program (zel-desktop --headless, started
// here), which hands it to the extraction program. The documents: a 20 MiB Word document,
// spreadsheet and PDF made here, and plain texts of 1, 5 and 19 MiB (sizes where the main
// program's share can grow with the file).
//
// Counters of the main program, read from the kernel: `rss_before_MiB` before the first call,
// `kept_MiB` what it holds more once the calls are answered (the goal: under 10), `peak_MiB` its
// highest resident memory during a call above where that call began (the high-water mark, reset
// before each call; the goal: at most about twice the file), and `peak_per_file` that peak over
// the file's size; `file_MiB` and `frame_MiB` the sizes themselves.
//
// Baselines, each doing part of the same work: the same file read by the extraction program
// started straight from this process (`Extractor::read_now`: the child's work alone, with its
// peak memory), the same frame naming a file kind the program refuses (its trip through the
// socket, the frame's reading and the base64 check, without a child), and the reading done in
// this process (what the child spares the program, with the heap's peak).
//
//   bench_attachments --benchmark_counters_tabular=true
#include "chat/attachments.hpp"
#include "chat/documents.hpp"
#include "chat/extractor.hpp"
#include "heap_peak.hpp"
#include "lib/base64.hpp"
#include "shell/program.hpp"
#include "support/build_paths.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <thread>

namespace {

using namespace zel::test::documents;
using namespace std::chrono_literals;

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

// A plain text of `mib` MiB (19 MiB stays under the 20 MiB a file may have).
const Bytes& text_of(std::size_t mib) {
    static std::map<std::size_t, Bytes> made;
    auto& file = made[mib];
    if (file.empty()) file = bytes_of(words(mib << 20).substr(0, mib << 20));
    return file;
}

zel::chat::Extractor& extractor() {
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

constexpr double MiB = 1024.0 * 1024.0;

// ---- the real program, over its page socket ----

// A field of /proc/<pid>/status, in MiB ("VmRSS", "VmHWM").
double status_mib(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stod(line.substr(field.size() + 1)) / 1024.0; // kB
    return 0;
}

// The high-water mark of resident memory starts again from now.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

struct Running {
    zel::test::TempDir home;
    std::unique_ptr<zel::test::Program> program;
    std::unique_ptr<zel::test::Ipc> ipc;
    std::string error;
    int next_id = 0;

    Running() {
        if (zel::test::program_path().empty()) ::setenv("ZEL_DESKTOP_BIN", zel::test::build_path("zel-desktop").c_str(), 0);
        program = std::make_unique<zel::test::Program>(std::vector<std::string>{"--headless"}, home.path,
                                                       std::map<std::string, std::string>{{"ZEL_LOG", "warn"}});
        auto line = program->wait_line("ZEL_HEADLESS_URL=", 60s);
        auto url = line ? zel::test::HeadlessUrl::parse(*line) : std::nullopt;
        if (!url) {
            error = "the program did not start (set ZEL_DESKTOP_BIN)";
            return;
        }
        ipc = std::make_unique<zel::test::Ipc>(url->port, "/ipc?k=" + url->secret + "&w=main", 300s);
        ipc->call(++next_id, "app_version");
    }
};

Running& running() {
    static Running r;
    return r;
}

// The frame a page sends for this file.
std::string frame_for(int id, const char* name, const Bytes& file) {
    std::string frame = R"({"id":)" + std::to_string(id) + R"(,"cmd":"chat_read_file","args":{"name":")" + name +
                        R"(","data":")";
    zel::lib::base64_append(frame, file);
    frame += "\"}}";
    return frame;
}

void through_the_socket(benchmark::State& state, const char* name, const Bytes& file, bool refused_kind = false) {
    auto& r = running();
    if (!r.ipc) return state.SkipWithError(r.error.c_str());
    const pid_t pid = r.program->pid();
    const double before = status_mib(pid, "VmRSS");
    double peak = 0, frame_size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int id = ++r.next_id;
        auto frame = frame_for(id, name, file);
        frame_size = static_cast<double>(frame.size()) / MiB;
        const double start = status_mib(pid, "VmRSS");
        reset_peak(pid);
        state.ResumeTiming();
        r.ipc->send(frame);
        nlohmann::json answer;
        do answer = r.ipc->read();
        while (!answer.contains("id") || answer["id"] != id);
        state.PauseTiming();
        peak = std::max(peak, status_mib(pid, "VmHWM") - start);
        const bool refused = answer.contains("err");
        if (refused != refused_kind) state.SkipWithError(answer.dump().substr(0, 200).c_str());
        // What the program gives back once a call is answered happens right after the answer.
        std::this_thread::sleep_for(300ms);
        state.ResumeTiming();
    }
    const double after = status_mib(pid, "VmRSS");
    const double file_mib = static_cast<double>(file.size()) / MiB;
    state.counters["file_MiB"] = file_mib;
    state.counters["frame_MiB"] = frame_size;
    state.counters["rss_before_MiB"] = before;
    state.counters["kept_MiB"] = after - before;
    state.counters["peak_MiB"] = peak;
    state.counters["peak_per_file"] = peak / file_mib;
}

// ---- baselines ----

void in_child(benchmark::State& state, const char* name, const Bytes& file) {
    for (auto _ : state) {
        auto extracted = extractor().read_now(name, file);
        if (!extracted) state.SkipWithError(extracted.error().value.c_str());
        benchmark::DoNotOptimize(extracted);
    }
    state.counters["file_MiB"] = static_cast<double>(file.size()) / MiB;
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
    state.counters["file_MiB"] = static_cast<double>(file.size()) / MiB;
    state.counters["peak_heap_MiB"] = peak / MiB;
}

void BM_SocketDocx(benchmark::State& s) { through_the_socket(s, "a.docx", big_docx()); }
void BM_ChildDocx(benchmark::State& s) { in_child(s, "a.docx", big_docx()); }
void BM_InProcessDocx(benchmark::State& s) { in_process(s, "a.docx", big_docx()); }
void BM_SocketXlsx(benchmark::State& s) { through_the_socket(s, "a.xlsx", big_xlsx()); }
void BM_ChildXlsx(benchmark::State& s) { in_child(s, "a.xlsx", big_xlsx()); }
void BM_InProcessXlsx(benchmark::State& s) { in_process(s, "a.xlsx", big_xlsx()); }
void BM_SocketPdf(benchmark::State& s) { through_the_socket(s, "a.pdf", big_pdf()); }
void BM_ChildPdf(benchmark::State& s) { in_child(s, "a.pdf", big_pdf()); }
void BM_InProcessPdf(benchmark::State& s) { in_process(s, "a.pdf", big_pdf()); }
void BM_SocketText(benchmark::State& s) { through_the_socket(s, "a.txt", text_of(static_cast<std::size_t>(s.range(0)))); }
void BM_ChildText(benchmark::State& s) { in_child(s, "a.txt", text_of(static_cast<std::size_t>(s.range(0)))); }
// The same frame for a kind the program refuses: the socket, the frame and the base64 check only.
void BM_SocketFrameOnly(benchmark::State& s) {
    through_the_socket(s, "a.xyz", text_of(static_cast<std::size_t>(s.range(0))), true);
}
void BM_ChildStartOnly(benchmark::State& s) { in_child(s, "a.txt", bytes_of("oi")); }

// Each real-program case three times in a row, as a person attaching file after file.
BENCHMARK(BM_SocketDocx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildDocx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InProcessDocx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SocketXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InProcessXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SocketPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InProcessPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SocketText)->Arg(1)->Arg(5)->Arg(19)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildText)->Arg(1)->Arg(5)->Arg(19)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SocketFrameOnly)->Arg(1)->Arg(5)->Arg(19)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChildStartOnly)->Unit(benchmark::kMillisecond);

} // namespace
