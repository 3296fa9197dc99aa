// Reading attached documents in the extraction program: the same results as in this process,
// and every way the child can fail contained as "arquivo_quebrado" within the deadline.
#include "chat/arquivos.hpp"
#include "chat/documentos.hpp"
#include "chat/extracao.hpp"
#include "lib/runtime.hpp"
#include "config/app_config.hpp"
#include "support/app.hpp"
#include "support/build_paths.hpp"

#include <gmock/gmock.h>

namespace zel::test {
namespace {

using namespace documentos;

// The defaults stay except for the program path, taken from the build tree, and the extra
// arguments for the child.
chat::Extrator::Opcoes program(std::vector<std::string> switches = {}) {
    auto o = chat::Extrator::padrao();
    o.programa = test::build_path("zel-arquivos");
    o.argumentos = std::move(switches);
    return o;
}

// Text and failure share one string, with "!" before an error code, so results from either process
// compare directly.
std::string outcome(const chat::arquivos::Lido& lido) { return lido ? lido->text : "!" + lido.error().value; }

TEST(Extracao, TheChildReadsWhatThisProcessWouldRead) {
    const chat::Extrator extrator(program());
    // The list mixes readable files with failures: a page without text, a ".docx" that is no
    // archive and a kind that is refused. "f.txt" is one character over the 40,000 kept, so the
    // cut flag has to cross the process boundary too.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"a.docx", docx("<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t>Plano</w:t></w:r></w:p>")},
        {"b.xlsx", xlsx({{"name=\"S\"", false, "<row><c><v>1</v></c></row>"}})},
        {"c.pptx", zip({{"ppt/slides/slide1.xml", slide("um")}})},
        {"d.pdf", pdf({{"Texto do PDF 7"}})},
        {"e.txt", bytes_of("ol\xE1")},
        {"f.txt", Bytes(40'001, 'x')},
        {"g.pdf", pdf({{}})},
        {"h.docx", bytes_of("nada")},
        {"i.gz", bytes_of("x")},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const auto here = chat::arquivos::ler(name, bytes);
        const auto there = extrator.ler_agora(name, bytes);
        EXPECT_EQ(outcome(there), outcome(here));
        // The whole results are compared, not only their texts, but only where both exist. The
        // check above already fails if just one side succeeded.
        if (here && there) EXPECT_EQ(*there, *here);
    }
}

TEST(Extracao, ACrashAKillOrTheDeadlineIsABrokenFile) {
    if (!config::development_build()) GTEST_SKIP() << "the switch is a development build's";
    const auto file = bytes_of("texto");
    struct Case {
        const char* what;
        std::vector<std::string> switches;
        std::chrono::milliseconds deadline;
    };
    // The first two cases have a deadline of a minute, so their failure should come from the abort
    // and the memory limit. Only the sleeper gets a deadline short enough to run out, 300 ms.
    const Case cases[] = {
        {"abort", {"--ensaio=abortar"}, std::chrono::seconds(60)},
        {"memory without bound", {"--ensaio=memoria"}, std::chrono::seconds(60)},
        {"asleep past the deadline", {"--ensaio=dormir"}, std::chrono::milliseconds(300)},
    };
    for (const auto& c : cases) {
        auto o = program(c.switches);
        o.prazo = c.deadline;
        // This is 512 MiB, or 536,870,912 bytes. It keeps the case that allocates without bound
        // from taking the machine's memory.
        o.memoria = rlim_t{512} << 20;
        const chat::Extrator extrator(o);
        EXPECT_EQ(outcome(extrator.ler_agora("a.txt", file)), "!arquivo_quebrado") << c.what;
    }
    auto missing = program();
    // A program that cannot be started must end with the same code as one that dies.
    missing.programa = "/nenhum/zel-arquivos";
    EXPECT_EQ(outcome(chat::Extrator(missing).ler_agora("a.txt", file)), "!arquivo_quebrado");
}

TEST(Extracao, HostileDocumentsEndWithTheirCodesInTheChild) {
    const chat::Extrator extrator(program());
    const std::string zeros(110u << 20, '0');
    auto lying = zip({{"word/document.xml", zeros}});
    claim_size(lying, static_cast<std::uint32_t>(zeros.size()), 100);
    // The child's own code has to arrive here. A reader that treated each refusal as a dead child
    // would report "arquivo_quebrado" instead.
    EXPECT_EQ(outcome(extrator.ler_agora("mentira.docx", lying)), "!arquivo_grande");
    EXPECT_EQ(outcome(extrator.ler_agora("dtd.docx", zip({{"word/document.xml", "<!DOCTYPE x><x/>"}}))),
              "!arquivo_quebrado");
}

// Refused names and sizes never start a child; the rest wait for a free place.
TEST(Extracao, QueuedReadsAllFinish) {
    auto o = program();
    // With two places and five readable files, at least three reads may have to wait for a place.
    o.ao_mesmo_tempo = 2;
    // The extractor is declared before the app and so is destroyed after it, which keeps it alive
    // while the app still runs its reads.
    chat::Extrator extrator(o);
    TestApp t;
    // All the reads are started before the first result is awaited, otherwise they would run one
    // by one and never queue.
    std::vector<std::future<chat::arquivos::Lido>> reads;
    for (int i = 0; i < 5; ++i)
        reads.push_back(t.start(extrator.ler("f" + std::to_string(i) + ".txt", bytes_of("n" + std::to_string(i)))));
    // One byte over the limit is enough to be refused.
    reads.push_back(t.start(extrator.ler("grande.txt", Bytes(chat::arquivos::MAX_BYTES + 1, 'x'))));
    reads.push_back(t.start(extrator.ler("sem_tipo", bytes_of("x"))));
    std::vector<std::string> results;
    // Results are collected in the order of starting, so the expected list holds whichever read
    // finishes first.
    for (auto& r : reads) results.push_back(outcome(r.get()));
    EXPECT_THAT(results, ::testing::ElementsAre("n0", "n1", "n2", "n3", "n4", "!arquivo_grande", "!arquivo_tipo"));
}

} // namespace
} // namespace zel::test
