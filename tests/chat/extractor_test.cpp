// Reading attached documents in the extraction program: the same results as in this process,
// and every way the child can fail contained as "arquivo_quebrado" within the deadline.
#include "chat/attachments.hpp"
#include "chat/documents.hpp"
#include "chat/extractor.hpp"
#include "lib/runtime.hpp"
#include "config/app_config.hpp"
#include "support/app.hpp"
#include "support/build_paths.hpp"

#include <gmock/gmock.h>

namespace zel::test {
namespace {

using namespace documents;

// Only the executable and its arguments differ from default_program(), so the deadline, the memory
// limit and children_at_once keep their defaults until a test sets them.
chat::Extractor::Options program(std::vector<std::string> switches = {}) {
    auto o = chat::Extractor::default_program();
    o.program = test::build_path("zel-arquivos");
    o.arguments = std::move(switches);
    return o;
}

// Folds both results into one string, the text or "!" and the code, so a single comparison covers
// success and refusal.
std::string outcome(const chat::attachments::Extracted& extracted) { return extracted ? extracted->text : "!" + extracted.error().value; }

TEST(Extraction, TheChildReadsWhatThisProcessWouldRead) {
    const chat::Extractor extractor(program());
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
    // The table holds no expected values: the read in this process is the expectation, so two
    // equal refusals pass just as two equal texts do.
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const auto here = chat::attachments::read_attachment(name, bytes);
        const auto there = extractor.read_now(name, bytes);
        EXPECT_EQ(outcome(there), outcome(here));
        // outcome() compares only the text or the code; the whole value is compared here, and only
        // when both reads hold one to dereference.
        if (here && there) EXPECT_EQ(*there, *here);
    }
}

TEST(Extraction, ACrashAKillOrTheDeadlineIsABrokenFile) {
    if (!config::development_build()) GTEST_SKIP() << "the switch is a development build's";
    const auto file = bytes_of("texto");
    struct Case {
        const char* what;
        std::vector<std::string> switches;
        // At 60 s the abort and memory cases have time to fail by their own cause; the sleeper
        // gets 300 ms, so the deadline is what ends it.
        std::chrono::milliseconds deadline;
    };
    const Case cases[] = {
        {"abort", {"--ensaio=abortar"}, std::chrono::seconds(60)},
        {"memory without bound", {"--ensaio=memoria"}, std::chrono::seconds(60)},
        {"asleep past the deadline", {"--ensaio=dormir"}, std::chrono::milliseconds(300)},
    };
    for (const auto& c : cases) {
        auto o = program(c.switches);
        o.deadline = c.deadline;
        // 512 << 20 is 536,870,912 bytes, shifted as an rlim_t. It applies to all three cases.
        o.memory = rlim_t{512} << 20;
        const chat::Extractor extractor(o);
        EXPECT_EQ(outcome(extractor.read_now("a.txt", file)), "!arquivo_quebrado") << c.what;
    }
    // A program that cannot be started must give the same code as one that dies while reading.
    auto missing = program();
    missing.program = "/nenhum/zel-arquivos";
    EXPECT_EQ(outcome(chat::Extractor(missing).read_now("a.txt", file)), "!arquivo_quebrado");
}

TEST(Extraction, HostileDocumentsEndWithTheirCodesInTheChild) {
    const chat::Extractor extractor(program());
    const std::string zeros(110u << 20, '0');
    auto lying = zip({{"word/document.xml", zeros}});
    // The entry really holds 110 << 20 = 115,343,360 bytes. The expected code is still that of a
    // big file, so the limit must not rest on the claimed 100.
    claim_size(lying, static_cast<std::uint32_t>(zeros.size()), 100);
    EXPECT_EQ(outcome(extractor.read_now("mentira.docx", lying)), "!arquivo_grande");
    EXPECT_EQ(outcome(extractor.read_now("dtd.docx", zip({{"word/document.xml", "<!DOCTYPE x><x/>"}}))),
              "!arquivo_quebrado");
}

// Refused names and sizes never start a child; the rest wait for a free place.
TEST(Extraction, QueuedReadsAllFinish) {
    auto o = program();
    // With two places for five readable files, at least three reads have to wait for another to
    // finish.
    o.children_at_once = 2;
    chat::Extractor extractor(o);
    TestApp t;
    std::vector<std::future<chat::attachments::Extracted>> reads;
    for (int i = 0; i < 5; ++i)
        reads.push_back(t.start(extractor.read_attachment("f" + std::to_string(i) + ".txt", bytes_of("n" + std::to_string(i)))));
    reads.push_back(t.start(extractor.read_attachment("grande.txt", Bytes(chat::attachments::MAX_BYTES + 1, 'x'))));
    reads.push_back(t.start(extractor.read_attachment("sem_tipo", bytes_of("x"))));
    std::vector<std::string> results;
    // The futures are read in the order they were pushed, so the results line up with the list
    // below whichever read finishes first.
    for (auto& r : reads) results.push_back(outcome(r.get()));
    EXPECT_THAT(results, ::testing::ElementsAre("n0", "n1", "n2", "n3", "n4", "!arquivo_grande", "!arquivo_tipo"));
}

} // namespace
} // namespace zel::test
